#!/usr/bin/env bash
# Time and peak memory of the engine's hostile fixtures, the interpreter's pattern and form
# bounds and the engine and interpreter fuzz regressions, for one or more build folders side
# by side (e.g. the build before a change to the page work budget and the one after). Each
# build needs engine_tests, kompax_pdfgraphics_tests, fuzz_engine and fuzz_interp built.
#
#   bench/hostile-times.sh BUILD_DIR... [-- RUNS]
# Prints one line per build, case and run: seconds (the engine's own timing where the test
# prints one, else the process's wall time) and the process's peak resident size.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
builds=()
runs=2
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    runs=${2:-2}
    break
  fi
  builds+=("$(cd "$1" && pwd)")
  shift
done
[ ${#builds[@]} -gt 0 ] || { echo "usage: hostile-times.sh BUILD_DIR... [-- RUNS]" >&2; exit 2; }

hostile_cases=(array_of_seventy_million_numbers content_inflating_to_300_MiB_stored_level
  content_inflating_to_300_MiB eight_strings_of_64_MiB deep_nesting huge_declared_sizes
  images_of_fifty_thousand_squared)
interpreter_tests=("ContentInterpreterPatterns.*" "ContentInterpreterForms.*")

# measure LABEL COMMAND...: the wall time and peak RSS of one process.
measure() {
  local label=$1 out
  shift
  /usr/bin/time -o /tmp/hostile-times-time.$$ -f "%e s, %M KB" "$@" >/tmp/hostile-times.$$ 2>&1 ||
    true
  out=$(tail -n 1 /tmp/hostile-times-time.$$)
  local engine
  engine=$(grep -o 'result [0-9]* in [0-9.]* s' /tmp/hostile-times.$$ | head -n 1 || true)
  local failed=""
  grep -q '\[  FAILED  \]' /tmp/hostile-times.$$ && failed=" FAILED"
  printf '%-70s %s%s%s\n' "$label" "$out" "${engine:+ (engine: $engine)}" "$failed"
  rm -f /tmp/hostile-times.$$ /tmp/hostile-times-time.$$
}

for run in $(seq "$runs"); do
  for build in "${builds[@]}"; do
    for c in "${hostile_cases[@]}"; do
      measure "run $run $build $c" "$build/tests/engine/engine_tests" \
        --gtest_filter="Fixtures/EtsHostileInput.*/$c"
    done
    for t in "${interpreter_tests[@]}"; do
      measure "run $run $build $t" "$build/tests/pdf/graphics/kompax_pdfgraphics_tests" \
        --gtest_filter="$t"
    done
    for f in fuzz_engine fuzz_interp; do
      measure "run $run $build $f regressions" "$build/fuzz/$f" \
        "$source_dir/fuzz/regressions/$f"
    done
  done
done
