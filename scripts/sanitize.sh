#!/usr/bin/env bash
# Builds the tests under a sanitizer and runs them.
#
#   scripts/sanitize.sh asan    ASan + UBSan, every test (build-asan)
#   scripts/sanitize.sh tsan    TSan, the tests labelled "concurrent" (build-tsan)
#
#   SAN_CC / SAN_CXX   compilers (default clang / clang++)
#   JOBS=2             build parallelism
#   TEST_JOBS=JOBS     test parallelism
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-asan}
start=$(date +%s)

case "$mode" in
  asan)
    dir=build-asan
    sanitize="address;undefined"
    label=()
    # System libraries' own reports are listed, with why, in scripts/sanitizers.
    supp="$PWD/scripts/sanitizers"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$supp/asan.supp}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  tsan)
    dir=build-tsan
    sanitize="thread"
    label=(-L concurrent)
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac

echo "== sanitize $mode: build ($dir)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${SAN_CC:-clang}" -DCMAKE_CXX_COMPILER="${SAN_CXX:-clang++}" \
  -DRAZE_SANITIZE="$sanitize" -DRAZE_TESTS=ON -DRAZE_BENCH=OFF -DRAZE_FUZZ=OFF -DRAZE_WERROR=ON >/dev/null
if [ "$mode" = tsan ]; then
  # Only the binaries that hold concurrent tests: the rest would not run, and some (allocator
  # replacements) cannot link against the TSan runtime at all.
  targets=$(find core ffi sound tools app -name CMakeLists.txt -path '*tests*' -print0 2>/dev/null |
    xargs -0 cat | tr '\n' ' ' |
    grep -oE 'raze_test\([A-Za-z0-9_]+[^)]*\)' | grep -w concurrent |
    sed -E 's/raze_test\(([A-Za-z0-9_]+).*/\1/' | sort -u)
  echo "== sanitize $mode: building" $targets
  cmake --build "$dir" -j "${JOBS:-2}" --target $targets
else
  cmake --build "$dir" -j "${JOBS:-2}"
fi
built=$(date +%s)
echo "== sanitize $mode: build took $((built - start)) s"

if [ "$mode" = tsan ]; then
  # The listing is read whole: grep -q would end the pipe early, and pipefail would take ctest's
  # SIGPIPE for "no tests".
  listed=$(ctest --test-dir "$dir" -N -L concurrent | grep -c 'Test *#' || true)
  if [ "$listed" -eq 0 ]; then
    echo "== sanitize $mode: no tests labelled concurrent in $dir" >&2
    exit 1
  fi
  echo "== sanitize $mode: $listed tests labelled concurrent"
fi
set +e
ctest --test-dir "$dir" -j "${TEST_JOBS:-${JOBS:-2}}" --output-on-failure --timeout 600 "${label[@]}"
rc=$?
set -e
end=$(date +%s)
echo "== sanitize $mode: tests took $((end - built)) s, total $((end - start)) s, exit $rc"
exit $rc
