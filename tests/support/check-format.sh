#!/usr/bin/env bash
# Every tracked C++ source (.h and .cpp, as git lists them; outside a git checkout every one but
# build trees) is laid out as the project's .clang-format says: clang-format --dry-run -Werror
# on each, several at once. The style is Debian's clang-format 14's reading of .clang-format;
# another version may lay some lines out otherwise. A missing clang-format skips (77), or fails
# under KOMPAX_STRICT_TESTS=1.
#
#   check-format.sh SOURCE_DIR
set -euo pipefail

[ $# -eq 1 ] || {
  echo "usage: check-format.sh SOURCE_DIR" >&2
  exit 2
}
source_dir=$1

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed" >&2
  [ "${KOMPAX_STRICT_TESTS:-}" = "1" ] && exit 1
  exit 77
fi

cd "$source_dir"
# sources: the C++ sources, each followed by a NUL.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.h' '*.cpp'
  else
    find . \( -name 'build*' -o -name .git \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) \
      -printf '%P\0'
  fi
}
jobs=$(nproc 2>/dev/null || echo 2)
count=$(sources | tr -cd '\0' | wc -c)
# Batches of files (clang-format's start-up costs more than a file); a batch that differs is
# checked again file by file, so that the list names exactly the ones that do.
unformatted=$(sources |
  xargs -0 -P "$jobs" -n 32 sh -c '
    clang-format --dry-run -Werror "$@" >/dev/null 2>&1 && exit 0
    for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
  sort)
if [ -n "$unformatted" ]; then
  echo "FAIL: not formatted as .clang-format says ($(clang-format --version)):" >&2
  echo "$unformatted" | sed 's/^/  /' >&2
  echo "clang-format -i FILE... formats them" >&2
  exit 1
fi
echo "all $count C++ sources are formatted"
