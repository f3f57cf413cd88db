#!/usr/bin/env bash
# The install of a build without the window layers (KOMPAX_GUI=OFF): `cmake --install` into a
# scratch DESTDIR holds the command-line program alone (the desktop entry, metainfo, icons and
# guide belong to the window program, which such a build has not), and the installed
# pdfkompax-cli optimises the sample (check-installed-cli.sh). The build with the window
# layers has its own installed-copy test (tests/app/install-test.sh).
#
#   install-cli-test.sh BUILD_DIR
#
# Missing tools skip the test (exit 77), or fail it under KOMPAX_STRICT_TESTS=1.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: install-cli-test.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
fail() {
  echo "install-cli: FAIL: $*" >&2
  exit 1
}
for tool in python3 qpdf mutool compare strace; do
  if ! command -v "$tool" >/dev/null; then
    [ "${KOMPAX_STRICT_TESTS:-}" = "1" ] && fail "$tool is missing"
    echo "install-cli: skipped: $tool is missing"
    exit 77
  fi
done

root=$(mktemp -d /tmp/kompax-install-cli.XXXXXX)
trap 'rm -rf "$root"' EXIT
prefix=/usr
dest="$root/dest"
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install failed"; }
have=$(cd "$dest" && find . -type f | sed 's#^\.##' | sort)
[ "$have" = "$prefix/bin/pdfkompax-cli" ] ||
  fail "installed files differ: [$(tr '\n' ' ' <<<"$have")], not [$prefix/bin/pdfkompax-cli]"
# A home of its own: the program reads its reading library's settings from there too.
mkdir -p "$root/home"
HOME="$root/home" TMPDIR="$root" bash "$here/check-installed-cli.sh" "$dest$prefix/bin" "$root/cli" \
  "$build" "$source_dir"
echo "install-cli: passed"
