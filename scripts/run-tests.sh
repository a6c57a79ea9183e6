#!/usr/bin/env bash
# Builds and runs the whole test suite with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_suite() {  # name build-dir cmake-args...
  local name=$1 dir=$2; shift 2
  echo "== $name =="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

run_suite "plain build" build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
