#!/usr/bin/env bash
# CI extras, run by .ci/run at its end: every libFuzzer target of tests/fuzz for a bounded time,
# starting from the seeds fuzz_seeds writes (and tests/fuzz/seeds/<target>/ when there is one).
# VELL_FUZZ_SECONDS bounds the time per target (default 60) and VELL_FUZZ_RUNS the inputs (default 5000);
# the seed is fixed, so a run that passed once passes again on the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VELL_FUZZ_SECONDS:-60}
runs=${VELL_FUZZ_RUNS:-5000}
build=build-fuzz

echo "== fuzzing (${seconds} s a target)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELL_FUZZ=ON -DVELL_BENCH=OFF
cmake --build "$build" --target fuzz_all

# absolute paths: a target may work in a folder of its own
corpus="$PWD/$build/corpus"
crashes="$PWD/$build/crashes"
rm -rf "$corpus"
mkdir -p "$corpus" "$crashes"
"$build/tests/fuzz/fuzz_seeds" "$corpus"

failed=()
for target in "$build"/tests/fuzz/fuzz_*; do
  name=$(basename "$target")
  [ -f "$target" ] && [ -x "$target" ] || continue
  [ "$name" = fuzz_seeds ] && continue
  mkdir -p "$corpus/$name"
  inputs=("$corpus/$name")
  # absolute: the targets that read files work in a folder of their own
  [ -d "tests/fuzz/seeds/$name" ] && inputs+=("$PWD/tests/fuzz/seeds/$name")
  echo "-- $name"
  if ! "$target" -seed=1 -runs="$runs" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=3072 \
      -artifact_prefix="$crashes/$name-" -print_final_stats=1 "${inputs[@]}"; then
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $crashes)"
  exit 1
fi
echo "fuzzing: no problems found"
