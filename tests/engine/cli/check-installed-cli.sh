#!/usr/bin/env bash
# The installed pdfkompax-cli on the sample, as a user runs it: found on PATH, started in a
# folder of its own, it optimises the sample into a smaller valid PDF whose every page renders
# like the input's (36 dpi, the optimised images may differ a little), with exit status 0,
# and opens no file under the build or source folder (strace). The installed-copy tests share
# it (tests/app/install-test.sh, install-cli-test.sh).
#
#   check-installed-cli.sh BIN_DIR SCRATCH_DIR BUILD_DIR SOURCE_DIR
#
# The callers have checked for python3, qpdf, mutool, compare and strace.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: check-installed-cli.sh BIN_DIR SCRATCH_DIR BUILD_DIR SOURCE_DIR" >&2; exit 2; }
bin=$1 scratch=$2 build=$3 source_dir=$4
fail() {
  echo "installed pdfkompax-cli: FAIL: $*" >&2
  exit 1
}

mkdir -p "$scratch/cli-in" "$scratch/cli-work"
input="$scratch/cli-in/sample file.pdf"
output="$scratch/cli-in/sample file-cli.pdf"
python3 "$source_dir/resources/samples/make-sample.py" "$input" >/dev/null
export PATH="$bin:$PATH"
[ "$(command -v pdfkompax-cli)" = "$bin/pdfkompax-cli" ] || fail "it is not found on PATH"
status=0
# LeakSanitizer cannot work under strace (it stops the program's threads with ptrace): in the
# sanitizer build the traced run goes without it; the CLI's own tests check its leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
(cd "$scratch/cli-work" && exec strace -f -qq -e trace=%file -o "$scratch/cli.strace" \
  timeout 120 pdfkompax-cli "$input" "$output") >"$scratch/cli.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "it answered $status: $(cat "$scratch/cli.log")"
qpdf --check "$output" >/dev/null 2>&1 || fail "its output does not pass qpdf --check"
input_size=$(stat -c %s "$input")
output_size=$(stat -c %s "$output")
[ "$output_size" -lt "$input_size" ] ||
  fail "its output ($output_size bytes) is not smaller than the input ($input_size bytes)"
mutool draw -q -r 36 -o "$scratch/cli-in-%d.png" "$input" 2>/dev/null
mutool draw -q -r 36 -o "$scratch/cli-out-%d.png" "$output" 2>/dev/null || fail "its output does not render"
pages=$(find "$scratch" -maxdepth 1 -name 'cli-in-*.png' | wc -l)
[ "$pages" -ge 1 ] || fail "the sample rendered no page"
for page in $(seq "$pages"); do
  [ -s "$scratch/cli-out-$page.png" ] || fail "its output has no page $page"
  difference=$(compare -metric RMSE "$scratch/cli-in-$page.png" "$scratch/cli-out-$page.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p') || true # compare answers 1 for any difference
  if [ -z "$difference" ] || ! python3 -c "import sys; sys.exit(float('$difference') >= 0.05)"; then
    fail "page $page of its output renders unlike the input (RMSE ${difference:-unknown})"
  fi
done
[ ! -e "$scratch/cli-out-$((pages + 1)).png" ] || fail "its output has more pages than the input"
if grep -F -e "$build/" -e "$source_dir/" "$scratch/cli.strace" | grep -v ENOENT >"$scratch/tree.txt"; then
  head -n 5 "$scratch/tree.txt" >&2
  fail "it opened files of the build or source tree"
fi
echo "installed pdfkompax-cli: the sample, $input_size bytes, became $output_size bytes"
