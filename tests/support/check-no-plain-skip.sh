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

# The sources under version control (tracked or new), or, outside a git checkout, every
# source but build trees; tests/support/ is where the strict switch itself skips.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  found=$(git grep -n --untracked -e 'GTEST_SKIP' -- '*.cpp' '*.cc' '*.h' '*.hpp' \
    ':!tests/support/*' || true)
else
  found=$(grep -rn 'GTEST_SKIP' --include='*.cpp' --include='*.cc' --include='*.h' \
    --include='*.hpp' --exclude-dir='build*' --exclude-dir=.git . |
    sed 's|^\./||' | grep -v '^tests/support/' || true)
fi

if [ -n "$found" ]; then
  echo "$found" >&2
  echo "plain GTEST_SKIP outside tests/support/: use KOMPAX_REQUIRE_TOOL, KOMPAX_REQUIRE_CORPUS," \
    "KOMPAX_REQUIRE_DISPLAY or KOMPAX_SKIP_OR_FAIL (tests/support/KompaxTest.h)" >&2
  exit 1
fi
echo "no plain GTEST_SKIP outside tests/support/"
