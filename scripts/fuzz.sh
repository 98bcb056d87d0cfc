#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each of them in turn for
# SECONDS, starting from its seeds in tests/fuzz/corpus/<target>/ (fuzz_walk
# also from the real-world archives, when they are found: VR_FIXTURES_DIR in
# the environment, else the build's, by default ../shared/fixtures; without
# them it says so and goes on). New inputs go to build/fuzz/corpus/<target>/
# and are kept between runs; an input that fails is written to
# build/fuzz/artifacts/. Exits non-zero when any target failed, which includes
# a failure on one of the seeds.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     e.g. scripts/fuzz.sh 600 fuzz_walk
#
#   scripts/fuzz.sh --cpu SECONDS [TARGET...]
#
# With --cpu, SECONDS counts the fuzzer's own processor time rather than the
# clock: the target runs in ten-minute stretches over its growing corpus until
# it has had that much, so a long run on a busy machine (say under nice) still
# gets its full share. The figures printed add up every stretch.
#
#   scripts/fuzz.sh --smoke TOTAL
#
# With --smoke, every target shares TOTAL seconds (at most 12 and at least 3
# each), so that the smoke run of scripts/test.sh stays bounded however many
# targets there are. A target is every tests/fuzz/fuzz_*.cpp; one without
# seeds in tests/fuzz/corpus/<target>/ starts from its empty corpus.
#
# Extra libFuzzer flags can be given in FUZZ_FLAGS (e.g. FUZZ_FLAGS=-jobs=2).
set -euo pipefail
cd "$(dirname "$0")/.."

cpu_mode=0 smoke=0
if [ "${1:-}" = --cpu ]; then
  cpu_mode=1
  shift
elif [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [--cpu] SECONDS [TARGET...] | scripts/fuzz.sh --smoke TOTAL" >&2
  exit 2
fi
seconds=$1
shift

build=build/fuzz
CXX="${CXX:-clang++}" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_FUZZ=ON \
  -DVR_BUILD_SETUP=OFF -DVR_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
if [ $smoke = 1 ]; then
  seconds=$((seconds / ${#targets[@]}))
  [ $seconds -gt 12 ] && seconds=12
  [ $seconds -lt 3 ] && seconds=3
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

fixtures=${VR_FIXTURES_DIR:-$(cmake -L -N "$build" 2>/dev/null | sed -n 's/^VR_FIXTURES_DIR:PATH=//p')}
fixtures=$(realpath -m "${fixtures:-../shared/fixtures}")
mkdir -p "$build/artifacts"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# Sets cpu_now to the processor seconds used so far by this script's finished
# children, from the second line of `times` (user and system, as 1m2.345s
# each). `times` has to run in this shell: in a command substitution it would
# count the subshell's children, which are none.
read_children_cpu() {
  times >"$build/times.$$"
  cpu_now=$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
    printf "%d", t
  }' "$build/times.$$")
}

failed=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d tests/fuzz/corpus/"$t" ] && seeds+=(tests/fuzz/corpus/"$t")
  flags=()
  if [ "$t" = fuzz_walk ]; then
    # Whole archives: the real-world ones seed it too; longer inputs only
    # slow it. A clone on its own has none, which costs seeds, not the run.
    if [ -d "$fixtures" ]; then
      for d in "$fixtures" "$fixtures/modern"; do
        [ -d "$d" ] && seeds+=("$d")
      done
    else
      echo "   $t: skipped the seeds from the real-world archives: not found at $fixtures; see README, Tests"
    fi
    flags+=(-max_len=65536)
  fi
  log="$build/$t.log"
  # fuzz_walk's private machine root goes here; a killed run leaves it behind.
  # Each target has its own, so that two runs of this script can share the
  # build as long as they fuzz different targets.
  export TMPDIR="$PWD/$build/tmp/$t"
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  echo "== $t: $seconds s$([ $cpu_mode = 1 ] && echo ' of processor time')"
  : >"$log"
  runs=0 ok=1
  read_children_cpu
  before=$cpu_now used=0
  while :; do
    stretch=$seconds
    if [ $cpu_mode = 1 ]; then
      stretch=$((seconds - used))
      [ $stretch -gt 600 ] && stretch=600
    fi
    # shellcheck disable=SC2086  # FUZZ_FLAGS is a list of flags
    if ! "$build/tests/fuzz/$t" -max_total_time="$stretch" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "${seeds[@]}" >>"$log" 2>&1; then
      ok=0
      break
    fi
    stretch_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=$((runs + ${stretch_runs:-0}))
    read_children_cpu
    used=$((cpu_now - before))
    [ $cpu_mode = 1 ] && [ "$used" -lt "$seconds" ] || break
  done
  if [ $ok = 1 ]; then
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "   ok: $runs runs in ${used} s of processor time, ${cov:-no coverage line}, corpus $(find "$corpus" -type f | wc -l) files"
    rm -rf "$TMPDIR"
  else
    failed+=("$t")
    echo "   FAILED, see $log:"
    grep -E 'ERROR|SUMMARY|runtime error|fuzz_walk:|Test unit written' "$log" | head -20 | sed 's/^/   /'
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
