#!/usr/bin/env bash
# The `benchmarks_run` test: every benchmark given runs once on a small size (a smoke run,
# see paired.h), so a benchmark that no longer builds its data, aborts or exits non-zero
# fails the suite. Nothing is timed here; each run is bounded in time all the same.
set -uo pipefail
export ADVSALE_BENCH_SMOKE=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
failed=()
for bench in "$@"; do
  name=$(basename "$bench")
  start=$SECONDS
  if timeout 120 "$bench" >"$name.smoke.log" 2>&1; then
    echo "$name: ran in $((SECONDS - start)) s"
  else
    echo "$name: FAILED (exit status); the end of its output:"
    tail -n 30 "$name.smoke.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks that failed: ${failed[*]}"
  exit 1
fi
