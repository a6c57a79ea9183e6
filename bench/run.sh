#!/usr/bin/env bash
# Runs every benchmark program of a build folder and prints their BENCH lines.
# Only regular executable files count: the build folder also holds the
# generated-source folders (bench_*_autogen) and other non-programs.
set -uo pipefail
build=${1:-build-bench}
export QT_QPA_PLATFORM=offscreen
status=0
ran=0
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "# $(basename "$program")"
  "$program" || { echo "# $(basename "$program") failed" >&2; status=1; }
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "no benchmark programs in $build/bench" >&2
  exit 1
fi
exit $status
