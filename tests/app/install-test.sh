#!/usr/bin/env bash
# The installed program: `cmake --install` into a scratch DESTDIR, then the program started
# from there as a desktop would start it, under the display in DISPLAY.
#
#   install-test.sh BUILD_DIR
#
# What it checks:
#   1. The install holds exactly the window program, the command-line program, the desktop
#      entry, the AppStream metainfo, the product icon at 32, 64 and 128 pixels and the user's
#      guide.
#   2. desktop-file-validate and appstreamcli validate accept the entry and the metainfo.
#   3. The guide renders (mutool draw) and holds its sections; it names every page of the
#      wizard's advanced mode as the wizard titles it, and its claim that there is no Edit
#      command holds for the main window's Configuration menu.
#   4. The desktop entry's Exec line, with %F replaced by a PDF, starts the installed program,
#      which optimises the file with the default configuration (Email) into a valid PDF that
#      renders; no file under the build or source folder is opened (strace).
#      The same file handed over again (a second start hands it to the running copy) gets
#      "-1" (the guide: an existing output is never replaced), and neither the input nor
#      the first output changes (the guide: the original is left as it is).
#   5. Help > "PDF Kompax Manual" is enabled and hands the installed guide's path, as one
#      argument, to xdg-open (a stand-in records it).
#   6. The installed pdfkompax-cli, found on PATH, optimises the sample into a smaller valid
#      PDF whose pages render like the input's, with exit status 0; it opens no file under
#      the build or source folder (strace).
# Missing tools skip the test, or fail it under KOMPAX_STRICT_TESTS=1.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: install-test.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

script_name=install
source "$(cd "$(dirname "$0")" && pwd)/script-lib.sh"
step() { echo "install: $*"; }

# Without DISPLAY, the display the test fixture started (its number in KOMPAX_DISPLAY_FILE).
if [ -z "${DISPLAY:-}" ] && [ -s "${KOMPAX_DISPLAY_FILE:-}" ]; then
  read -r display_number _ <"$KOMPAX_DISPLAY_FILE" || true
  export DISPLAY=":$display_number"
fi
[ -n "${DISPLAY:-}" ] || skip_or_fail "no display (set DISPLAY)"
for tool in python3 qpdf mutool compare xdotool strace desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || skip_or_fail "$tool is missing"
done

root=$(mktemp -d /tmp/kompax-install.XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

# ---- 1. the file list -----------------------------------------------------------------
step "1. cmake --install into a scratch DESTDIR"
prefix=/usr
dest="$root/dest"
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install failed"; }
app_id=com.orvane.PDFKompax
expected=$(
  printf '%s\n' \
    "$prefix/bin/pdfkompax" \
    "$prefix/bin/pdfkompax-cli" \
    "$prefix/share/applications/$app_id.desktop" \
    "$prefix/share/metainfo/$app_id.metainfo.xml" \
    "$prefix/share/icons/hicolor/32x32/apps/$app_id.png" \
    "$prefix/share/icons/hicolor/64x64/apps/$app_id.png" \
    "$prefix/share/icons/hicolor/128x128/apps/$app_id.png" \
    "$prefix/share/PDF Kompax/PDF Kompax Users Guide.pdf" | sort
)
have=$(cd "$dest" && find . -type f | sed 's#^\.##' | sort)
[ "$have" = "$expected" ] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$have") | sed 's/^/\n  /' | tr -d '\n')"
for size in 32 64 128; do
  python3 - "$dest$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png" "$size" <<'EOF' ||
import struct, sys
data = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
ok = data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (size, size)
sys.exit(0 if ok else 1)
EOF
    fail "the ${size}x${size} icon is not a ${size} x ${size} PNG"
done

# ---- 2. validators --------------------------------------------------------------------
step "2. desktop-file-validate and appstreamcli validate"
entry="$dest$prefix/share/applications/$app_id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
[ -z "$(desktop-file-validate "$entry")" ] || fail "desktop-file-validate has remarks"
appstreamcli validate --no-net "$dest$prefix/share/metainfo/$app_id.metainfo.xml" >"$root/as.log" 2>&1 ||
  { cat "$root/as.log" >&2; fail "appstreamcli rejects the metainfo"; }
grep -qx 'MimeType=application/pdf;' "$entry" || fail "the entry is not offered for PDF files"

# ---- 3. the guide ---------------------------------------------------------------------
step "3. the user's guide renders and has its sections"
guide="$dest$prefix/share/PDF Kompax/PDF Kompax Users Guide.pdf"
qpdf --check "$guide" >/dev/null || fail "the guide does not pass qpdf --check"
mutool draw -q -r 36 -o "$root/guide-%d.png" "$guide" 2>/dev/null || fail "the guide does not render"
[ -s "$root/guide-1.png" ] || fail "the guide rendered no page"
mutool draw -q -F txt -o "$root/guide.txt" "$guide" 2>/dev/null
for section in "What PDF Kompax does" "the four presets" "Making a configuration with the wizard" \
  "Basic mode" "Advanced mode" "Handing files to PDF Kompax" "The queue window" \
  "Passwords and encrypted files" "Where settings and logs live" "What it does not do"; do
  grep -qF "$section" "$root/guide.txt" || fail "the guide has no section \"$section\""
done
# The guide's words in one line, blanks squeezed (justified lines stretch them).
flat=$(tr -s ' \n\t' '   ' <"$root/guide.txt")
wizard_source="$source_dir/ui/wizard/ConfigWizard.cpp"
mapfile -t advanced_pages < <(sed -n '/m_advancedPages = {/,/};/p' "$wizard_source" | grep -o '{"[^"]*"' | cut -c3- | tr -d '"')
[ "${#advanced_pages[@]}" -ge 4 ] || fail "no advanced page titles found in $wizard_source"
for title in "${advanced_pages[@]}"; do
  grep -qF "$title" <<<"$flat" || fail "the guide does not name the advanced page \"$title\""
done
grep -qF "choose Edit from its context menu" <<<"$flat" || fail "the guide does not say how configurations are edited"
if sed -n '/configuration = new wxMenu/,/menuBar->Append(configuration/p' "$source_dir/ui/MainFrame.cpp" |
  grep -q 'Edit'; then
  fail "the Configuration menu has an Edit item, which the guide says it has not"
fi

# ---- 4. started as the desktop starts it ----------------------------------------------
step "4. the desktop entry's Exec line starts the installed program with a PDF"
home="$root/env"
mkdir -p "$home"/{home,config,data,run,tmp,in,work,bin}
chmod 700 "$home/run"
export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
export NO_AT_BRIDGE=1 GTK_A11Y=none
export LSAN_OPTIONS="suppressions=$here/lsan-gui.supp:print_suppressions=0"
# A stand-in opener records its arguments, one a line.
cat >"$home/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$home/opened.txt"
EOF
chmod +x "$home/bin/xdg-open"
export PATH="$dest$prefix/bin:$home/bin:$PATH"
python3 "$source_dir/resources/samples/make-sample.py" "$home/in/sample file.pdf" >/dev/null

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "the entry has no Exec line"
read -r -a argv <<<"$exec_line"
args=()
for word in "${argv[@]}"; do
  if [ "$word" = "%F" ]; then args+=("$home/in/sample file.pdf"); else args+=("$word"); fi
done
[ "${args[0]}" = pdfkompax ] || fail "Exec names ${args[0]}, not pdfkompax"
[ "$(command -v pdfkompax)" = "$dest$prefix/bin/pdfkompax" ] || fail "the installed program is not found first"
(cd "$home/work" && exec strace -f -qq -e trace=%file -o "$root/files.strace" "${args[@]}") \
  >"$root/program.log" 2>&1 &
job=$!
started+=("$job")
output="$home/in/sample file-email.pdf"
qpdf_ok() { [ -s "$1" ] && qpdf --check "$1" >/dev/null 2>&1; }
wait_until 180 "sample file-email.pdf passing qpdf --check" qpdf_ok "$output"
mutool draw -q -r 36 -o "$root/out-%d.png" "$output" 2>/dev/null || fail "the output does not render"
[ -s "$root/out-1.png" ] || fail "the output rendered no page"

step "4. the same file again: a numbered output, the input and the first output untouched"
input_sum=$(sha256sum <"$home/in/sample file.pdf")
output_sum=$(sha256sum <"$output")
(cd "$home/work" && timeout 60 "${args[@]}") >"$root/second.log" 2>&1 || fail "the second start failed: $(cat "$root/second.log")"
wait_until 180 "sample file-email-1.pdf passing qpdf --check" qpdf_ok "$home/in/sample file-email-1.pdf"
[ "$(sha256sum <"$home/in/sample file.pdf")" = "$input_sum" ] || fail "the input was changed"
[ "$(sha256sum <"$output")" = "$output_sum" ] || fail "the first output was replaced"

# ---- 5. Help opens the installed guide -------------------------------------------------
step "5. Help > PDF Kompax Manual hands the guide to xdg-open"
main_window() { xdotool search --onlyvisible --name '^PDF Kompax' 2>/dev/null | head -n 1; }
window=""
find_main() { window=$(main_window) && [ -n "$window" ]; }
wait_until 60 "the main window" find_main
opened() { [ -s "$home/opened.txt" ]; }
# The menu by its keys: Alt+H opens Help; its second item is the manual.
for _ in 1 2 3 4 5; do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers Escape alt+h
  sleep 0.5
  xdotool key Down Return
  end=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$end" ] && ! opened; do sleep 0.1; done
  opened && break
  # An About dialog opened by a missed item is closed again.
  xdotool key Escape
done
opened || fail "xdg-open was not called"
want="$prefix/share/PDF Kompax/PDF Kompax Users Guide.pdf"
[ "$(cat "$home/opened.txt")" = "$dest$want" ] ||
  fail "xdg-open got [$(cat "$home/opened.txt")], not [$dest$want]"

kill -TERM "$(pgrep -P "$job")" 2>/dev/null || true
wait_until 20 "the program ends" eval '! kill -0 '"$job"' 2>/dev/null'
# Nothing of the build or source tree is read by the installed program.
if grep -F -e "$build/" -e "$source_dir/" "$root/files.strace" | grep -v ENOENT >"$root/tree.txt"; then
  head -n 5 "$root/tree.txt" >&2
  fail "the installed program opened files of the build or source tree"
fi

# ---- 6. the installed command-line program ---------------------------------------------
step "6. the installed pdfkompax-cli optimises the sample"
bash "$source_dir/tests/engine/cli/check-installed-cli.sh" "$dest$prefix/bin" "$root/cli" "$build" \
  "$source_dir" || fail "the installed pdfkompax-cli fails on the sample"
step "passed"
