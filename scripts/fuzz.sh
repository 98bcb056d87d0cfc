#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each of them in turn for
# SECONDS, starting from its seeds in tests/fuzz/corpus/<target>/ (fuzz_walk
# also from the fixture archives). New inputs go to build/fuzz/corpus/<target>/
# and are kept between runs; an input that fails is written to
# build/fuzz/artifacts/. Exits non-zero when any target failed, which includes
# a failure on one of the seeds.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     e.g. scripts/fuzz.sh 600 fuzz_walk
#
# Extra libFuzzer flags can be given in FUZZ_FLAGS (e.g. FUZZ_FLAGS=-jobs=2).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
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
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

fixtures="$(cmake -L -N "$build" 2>/dev/null | sed -n 's/^VR_FIXTURES_DIR:PATH=//p')"
mkdir -p "$build/artifacts"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
failed=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=(tests/fuzz/corpus/"$t")
  flags=()
  if [ "$t" = fuzz_walk ]; then
    # Whole archives: the fixtures seed it too; longer inputs only slow it.
    for d in "$fixtures" "$fixtures/modern"; do
      [ -d "$d" ] && seeds+=("$d")
    done
    flags+=(-max_len=65536)
  fi
  log="$build/$t.log"
  # fuzz_walk's private machine root goes here; a killed run leaves it behind.
  export TMPDIR="$PWD/$build/tmp"
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  echo "== $t: $seconds s"
  # shellcheck disable=SC2086  # FUZZ_FLAGS is a list of flags
  if "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    echo "   ok: ${runs:-?} runs, ${cov:-no coverage line}, corpus $(find "$corpus" -type f | wc -l) files"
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
