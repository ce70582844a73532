#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs each one for a
# bounded time on a copy of its seeds and regressions, so the repository is never modified.
#
#   scripts/fuzz.sh [TARGET...]        default: every folder of fuzz/ that has seeds/
#   FUZZ_SECONDS=20                    time per target
#   FUZZ_BUILD=build-fuzz              build folder
#   JOBS=2                             build parallelism
#
# Exits non-zero if any target finds a crash, a sanitizer report, a leak or a time-out; the
# inputs that did it are kept in $FUZZ_BUILD/findings/<target>/ (copy them to
# fuzz/<target>/regressions/ once fixed, or fuzz/<target>/pending/ until then).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD:-build-fuzz}
start=$(date +%s)

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/*/seeds; do
    targets+=("$(basename "$(dirname "$dir")")")
  done
fi

echo "== fuzz: build (${build})"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAZE_FUZZ=ON -DRAZE_TESTS=OFF -DRAZE_BENCH=OFF -DRAZE_SANITIZE="address;undefined" \
  -DRAZE_WERROR=ON >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target $(printf 'fuzz_%s ' "${targets[@]}")
built=$(date +%s)
echo "== fuzz: build took $((built - start)) s"

# Scratch space for corpora and the files the targets write; memory-backed when possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/raze-fuzz.XXXXXX)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t/fuzz_$t"
  corpus="$work/$t/corpus"
  findings="$root/$build/findings/$t"
  mkdir -p "$corpus" "$work/$t/tmp"
  rm -rf "$findings"
  mkdir -p "$findings"
  for sub in seeds regressions; do
    if [ -d "fuzz/$t/$sub" ]; then
      find "fuzz/$t/$sub" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus/" \;
    fi
  done
  log="$work/$t/log"
  echo "== fuzz: $t for ${seconds} s"
  t0=$(date +%s)
  set +e
  (cd "$work/$t" && TMPDIR="$work/$t/tmp" "$root/$bin" -max_total_time="$seconds" -timeout=25 \
     -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus") >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  summary+=("$(printf '%-14s %10s executions  %3d s  exit %d' "$t" "${execs:-?}" "$(( $(date +%s) - t0 ))" "$rc")")
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    failed+=("$t")
    echo "-- $t: FINDING (exit $rc); inputs in $findings"
    grep -E -A30 '^==[0-9]+==ERROR|runtime error|fuzz invariant broken|deadly signal|Timeout|out-of-memory' "$log" | head -n 60 || tail -n 40 "$log"
  else
    rmdir "$findings"
  fi
done

echo "== fuzz: summary (executions per target)"
printf '%s\n' "${summary[@]}"
echo "== fuzz: total $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzz: findings in: ${failed[*]}"
  exit 1
fi
