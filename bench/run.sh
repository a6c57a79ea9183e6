#!/usr/bin/env bash
# Runs every benchmark program of a build folder and prints their BENCH lines.
set -uo pipefail
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
status=0
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "# $(basename "$program")"
  "$program" || status=1
done
exit $status
