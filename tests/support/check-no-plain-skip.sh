#!/usr/bin/env bash
# Fails when a test source outside tests/support/ calls GTEST_SKIP itself. A test leaves for
# what the machine lacks only through the strict switch (KOMPAX_REQUIRE_TOOL,
# KOMPAX_REQUIRE_CORPUS, KOMPAX_REQUIRE_DISPLAY, KOMPAX_SKIP_OR_FAIL in
# tests/support/KompaxTest.h), so that CI, with KOMPAX_STRICT_TESTS=1, fails instead of
# skipping.
#
#   check-no-plain-skip.sh SOURCE_DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: check-no-plain-skip.sh SOURCE_DIR" >&2; exit 2; }
cd "$1"

# The sources under version control, or, outside a git checkout, every source but build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.cpp' '*.cc' '*.h' '*.hpp')
else
  mapfile -t files < <(find . \( -name 'build*' -o -name '.git' \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi

found=0
for f in "${files[@]}"; do
  case "$f" in
    tests/support/*) continue ;;
  esac
  [ -f "$f" ] || continue
  if grep -n 'GTEST_SKIP' "$f" >/dev/null; then
    grep -n 'GTEST_SKIP' "$f" | sed "s|^|$f:|" >&2
    found=1
  fi
done

if [ "$found" -ne 0 ]; then
  echo "plain GTEST_SKIP outside tests/support/: use KOMPAX_REQUIRE_TOOL, KOMPAX_REQUIRE_CORPUS," \
    "KOMPAX_REQUIRE_DISPLAY or KOMPAX_SKIP_OR_FAIL (tests/support/KompaxTest.h)" >&2
  exit 1
fi
echo "no plain GTEST_SKIP outside tests/support/ (${#files[@]} sources looked at)"
