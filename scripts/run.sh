#!/usr/bin/env bash
# Builds the product and starts the host on its embedded default: no server configured,
# so it runs the application server in-process on 127.0.0.1 over a SQLite file in the
# user's data folder, created with demo data on the first run. Extra arguments go to the
# host (see: scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

# The help is answered at once: nothing is installed or built for it.
case "${1:-}" in
  -h|--help)
    echo "Usage: bash scripts/run.sh [host options]"
    echo "Installs what is missing, builds the host and the module, and starts the host."
    echo
    if [ -x "$build/bin/advsale" ]; then
      exec "$build/bin/advsale" --help
    fi
    echo "The host's options are listed in README.md (\"Running the product\"), and by"
    echo "\"$build/bin/advsale --help\" once it is built."
    exit 0 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target advsale Pkg_ZEL04200
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run the product under a virtual X server:" >&2
  echo "    xvfb-run -a -s \"-screen 0 1280x800x24\" bash scripts/run.sh" >&2
  exit 2
fi
exec "$build/bin/advsale" "$@"
