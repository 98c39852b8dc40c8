#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, server on
# loopback against SQLite and PostgreSQL, widgets offscreen, scenarios).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADVSALE_WERROR=ON -DADVSALE_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

# A private PostgreSQL cluster for the server's PostgreSQL suite; stopped on exit.
source scripts/pg-cluster.sh
pg_cluster_start
trap pg_cluster_stop EXIT

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
