#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in
# build-fuzz and runs each on a scratch copy of its seed corpus.
#   tools/fuzz.sh [seconds per target, default 20] [target ...]
# Targets are the folder names under fuzz/corpus (door_sys, gtuser, config ...)
# and, for the kinds the door writes back, <kind>_writer (door_sys_writer ...),
# which starts from the same seeds; none named means all. FUZZ_RUNS=n ends
# each target after n inputs instead of after the time. Prints executions,
# time and the outcome per target; exits non-zero when any target crashed,
# leaving the crashing input and the fuzzer's log under
# <build tree>/findings/. The seed corpus in the repository is never written
# to. FUZZ_BUILD_DIR picks another build tree. FUZZ_SEED is libFuzzer's random
# seed: fixed by default, so that a run (CI's included) can be repeated input
# for input; FUZZ_SEED=0 draws a new one each time.
# Needs clang and libclang-rt-14-dev (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-20}
shift || true
JOBS=$(nproc 2>/dev/null || echo 2)
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SEED=${FUZZ_SEED:-20261212}

cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DVESTIBAR_FUZZ=ON \
  -DVESTIBAR_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  TARGETS=()
  for dir in fuzz/corpus/*/; do
    kind=$(basename "$dir")
    TARGETS+=("$kind")
    [ -x "$BUILD/fuzz_${kind}_writer" ] && TARGETS+=("${kind}_writer")
  done
fi
LIMIT=(-max_total_time="$SECONDS_EACH")
[ -n "${FUZZ_RUNS:-}" ] && LIMIT=(-runs="$FUZZ_RUNS")

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/vestibar-fuzz-run-XXXXXX")
# The targets' own files, rewritten for every input: in memory when possible.
# A crashed target cannot clean up after itself; this trap does.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export VESTIBAR_FUZZ_DIR=$(mktemp -d /dev/shm/vestibar-fuzz-run-XXXXXX)
else
  export VESTIBAR_FUZZ_DIR=$SCRATCH
fi
trap 'rm -rf "$SCRATCH" "$VESTIBAR_FUZZ_DIR"' EXIT
mkdir -p "$BUILD/findings"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
printf '%-18s %12s %8s  %s\n' target executions seconds result
for target in "${TARGETS[@]}"; do
  seeds="fuzz/corpus/${target%_writer}"
  [ -d "$seeds" ] || { echo "no corpus for $target" >&2; exit 2; }
  work="$SCRATCH/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "$seeds/." "$work/corpus/"
  status=0
  "$BUILD/fuzz_$target" "$work/corpus" "${LIMIT[@]}" -seed="$SEED" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log" | tail -1)
  if [ "$status" -eq 0 ]; then
    result="no crash"
  else
    result="CRASH (exit $status)"
    failed=1
    mkdir -p "$BUILD/findings/$target"
    cp "$work/log" "$BUILD/findings/$target/log"
    cp -r "$work/artifacts/." "$BUILD/findings/$target/" 2>/dev/null || true
    result+=", see $BUILD/findings/$target"
  fi
  printf '%-18s %12s %8s  %s\n' "$target" "${runs:-?}" "${took:-?}" "$result"
done
exit "$failed"
