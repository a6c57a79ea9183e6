#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds.
# Exits non-zero when any target crashes, leaks, runs out of memory or time,
# or makes a sanitizer report; the input that did it is left in
# BUILD/artifacts/<target>/.
#   fuzz/run.sh [BUILD [SECONDS [TARGET...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")

# A folder configured from another source tree (the fuzz targets once were a
# project of their own) is made afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# The whole project, configured with clang, the sanitizers and the fuzzer's
# coverage; only the fuzz targets and what they link are built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVT_FUZZ=ON "-DVT_SANITIZE=address;undefined" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzz_targets
bin="$build/fuzz"
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$bin"/fuzz_*; do [ -f "$program" ] && [ -x "$program" ] && targets+=("$(basename "$program")"); done
fi
rm -rf "$build/seeds"
# The seed writer encodes HEIC, whose encoder keeps state it never frees.
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 "$bin/make_seeds" "$build/seeds"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
# Only the system libraries' own leaks are suppressed (see the file).
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Which regression folder holds each target's kept inputs.
regressions_of() {
  case $1 in
    fuzz_tiff) echo tiff ;; fuzz_jpeg | fuzz_jpeg_damaged) echo jpeg ;; fuzz_png) echo png ;;
    fuzz_psd) echo psd ;; fuzz_alpharle) echo alpharle ;; fuzz_clipboard) echo clipboard ;;
    fuzz_selection) echo selection ;; fuzz_heif) echo heif ;; fuzz_webp) echo webp ;; fuzz_jxl) echo jxl ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$build/seeds/$target"
  echo "== $target: ${seconds}s =="
  # The inputs that once failed must still pass before new ones are sought.
  kept="tests/fixtures/regressions/$(regressions_of "$target")"
  if [ -d "$kept" ] && [ -n "$(ls -A "$kept")" ]; then
    "$bin/$target" "$kept"/* >/dev/null 2>"$artifacts/regressions.log" \
      || { echo "$target: a kept regression input fails again (see $artifacts/regressions.log)"; status=1; continue; }
  fi
  # The targets believe they run on 2 GiB (small_machine.cpp), so a reader
  # accepts pictures of up to 1 GiB; a reader that needs more than about
  # three times that from a few KB of input is a fault worth seeing.
  if ! "$bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$target" \
        2>"$artifacts/last-run.log"; then
    echo "$target: FAILED (see $artifacts/last-run.log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$artifacts/last-run.log" | head -5 || true
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$artifacts/last-run.log" | tail -3 || true
done
exit $status
