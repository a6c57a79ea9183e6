#!/usr/bin/env bash
# Builds and runs the test suite three times: a plain build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# (ctest label `threaded`) under ThreadSanitizer. Each run ends with ctest's
# summary line. The plain build also compiles the benchmarks and the fuzz
# targets (these replay their kept inputs as tests), so neither can break
# unseen. Each test has a time limit of its own (VT_TEST_TIMEOUT, 120 s).
# JOBS sets the parallelism (default: the cores we may use); VT_PLAIN_BUILD,
# VT_ASAN_BUILD and VT_TSAN_BUILD name the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
plain=${VT_PLAIN_BUILD:-build-test}
asan=${VT_ASAN_BUILD:-build-asan}
tsan=${VT_TSAN_BUILD:-build-tsan}
export QT_QPA_PLATFORM=offscreen
# Line tables are all the sanitizers' reports and a debugger's backtrace
# need; full debug information would make every build a third slower.
lines_only=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

build() {  # dir cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

run_ctest() {  # dir ctest-args...
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
}

status=0
echo "== plain build =="
build "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" -DVT_BENCH=ON
run_ctest "$plain" || status=1

if [ "${VT_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (${SECONDS}s in) =="
  build "$asan" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" "-DVT_SANITIZE=address;undefined" -DCMAKE_CXX_FLAGS=-O1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$asan" || status=1

  echo "== ThreadSanitizer, threaded tests (${SECONDS}s in) =="
  build "$tsan" -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" -DVT_SANITIZE=thread -DCMAKE_CXX_FLAGS=-O1
  # history_size=7 keeps enough of each thread's past that the other side of
  # a race report has its stack, so the suppressions below can match it.
  # Some kernels randomise the address space more than the sanitizer's
  # runtime allows; setarch -R turns that off for the run, where permitted.
  norandom=(setarch "$(uname -m)" -R)
  "${norandom[@]}" true 2>/dev/null || norandom=()
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$PWD/scripts/tsan.supp \
    "${norandom[@]}" bash -c "cd '$tsan' && ctest --output-on-failure -j$jobs -L threaded" \
    || status=1
fi
echo "== done in ${SECONDS}s =="
exit $status
