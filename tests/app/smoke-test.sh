#!/usr/bin/env bash
# Whole-program smoke test of the window program pdfkompax, under the display in DISPLAY,
# each run with a fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR.
#
#   smoke-test.sh BUILD_DIR [--strace]
#
# With --strace every copy of the program runs under `strace -f -e trace=connect` and the
# test fails on any connection to an Internet address. In a sanitizer build, leaks are
# reported except those of GTK, GLib and fontconfig (lsan-gui.supp).
#
# What it checks:
#   0. The program's own options with no copy running: --help and --version answer (the
#      version that pdfkompax-cli --version and the built metainfo give) and exit 0, an
#      unknown option exits 2 naming it; none opens a window or the single-instance channel.
#   1. A copy started with a sample PDF writes the four presets and <stem>-email.pdf (Email
#      is the default configuration) beside the input; the output passes qpdf --check.
#   2. A second copy, from another folder with a relative path, exits 0 within 10 s and the
#      first copy optimises that file; a second copy without files exits 0 too; a relative
#      path link/../linked.pdf names the file beside the link's target. With the copy
#      running, --version, --help and an unknown option are answered as in 0 and hand
#      nothing over (files named like them are not optimised), while -dash.pdf given after
#      "--" and ./-dot.pdf are.
#   3. A screenshot of the display (BUILD_DIR/smoke-screenshot.png) is not blank.
#   4. SIGTERM: exit 0 within 15 s; socket and lock file gone, TMPDIR empty, only inputs and
#      outputs in the input folders.
#   5. SIGTERM while a job runs, and while a modal dialog is open: exit 0 within 15 s, no
#      partial output, TMPDIR empty.
#   6. After kill -9 of a copy running a job, the program starts again and takes hand-overs;
#      the start removed the killed copy's temporary folder (with its partial output) and a
#      crash report folder named after it, and kept a report folder of a process that runs.
#   7. Two copies started together, each with one file, end as one copy with both files
#      optimised.
#   8. The configuration wizard, driven with real keys (xdotool): a new configuration made
#      secure on the basic pages (password, "Do not allow printing", a suffix) and switched to
#      Advanced before Finish writes encrypted outputs (qpdf --show-encryption) that render.
#   9. A text file named x.pdf handed over by a second copy: the first copy shows the
#      message "Files not processed" naming it with the reason, and stays up. Then a folder
#      holding a text file x.pdf, an empty empty.pdf, notes.txt and a good PDF: the good one
#      is optimised, the message names x.pdf and empty.pdf (not notes.txt).
#  10. A real drag and drop (xdotool and the test drag source) of a PDF onto the Web row
#      while Email is selected writes <stem>-web.pdf, not <stem>-email.pdf.
#  11. Configuration, Rename of Print to "Print HQ" with real keys: the file is saved under
#      the new name, and on the screen the row stays selected at its full height
#      (BUILD_DIR/smoke-renamed.png).
# Every wait polls with a time limit. Missing tools skip the test, or fail it under
# KOMPAX_STRICT_TESTS=1.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: smoke-test.sh BUILD_DIR [--strace]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
use_strace=0
if [ "${1:-}" = "--strace" ]; then use_strace=1; fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
program="$build/app/program/pdfkompax"

script_name=smoke
source "$(cd "$(dirname "$0")" && pwd)/script-lib.sh"

[ -n "${DISPLAY:-}" ] || skip_or_fail "no display (set DISPLAY)"
for tool in python3 qpdf import identify; do
  command -v "$tool" >/dev/null || skip_or_fail "$tool is missing"
done
if [ "$use_strace" = 1 ]; then command -v strace >/dev/null || skip_or_fail "strace is missing"; fi
[ -x "$program" ] || fail "no program at $program"

# A short root: the socket path must fit in a socket address.
root=$(mktemp -d /tmp/kompax-smoke.XXXXXX)
started=()  # every process this script started, killed by its id if the test stops early
cleanup() {
  local status=$? pid log
  # On a failure the screen is kept (BUILD_DIR/smoke-failure.png) and the newest program logs
  # are shown before the folder goes.
  if [ "$status" != 0 ]; then import -window root "$build/smoke-failure.png" 2>/dev/null || true; fi
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  # A copy that lost its strace to the line above, or was never known by its id, still runs
  # with this test's marker in its environment.
  for pid in $(pgrep -x pdfkompax 2>/dev/null); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -q -x -F "KOMPAX_SMOKE_ROOT=$root"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  if [ "$status" != 0 ]; then
    for log in $(ls -t "$root"/*.log 2>/dev/null | head -n 3); do
      echo "--- $(basename "$log") (last lines)" >&2
      tail -n 40 "$log" >&2 || true
    done
  fi
  rm -rf "$root"
}
trap cleanup EXIT
export KOMPAX_SMOKE_ROOT=$root

# Leaks of GTK, GLib and fontconfig only are suppressed; anything else fails a sanitizer run.
export LSAN_OPTIONS="suppressions=$here/lsan-gui.supp:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
# No desktop services to start for the program.
export NO_AT_BRIDGE=1 GTK_A11Y=none

step() { echo "smoke: $*"; }

# A fresh set of user folders for one run: sets HOME, the XDG folders and TMPDIR.
env_dir=""
fresh_env() {
  env_dir="$root/$1"
  mkdir -p "$env_dir"/{home,config,data,run,tmp,in,work}
  chmod 700 "$env_dir/run"
  export HOME="$env_dir/home" XDG_CONFIG_HOME="$env_dir/config" XDG_DATA_HOME="$env_dir/data"
  export XDG_RUNTIME_DIR="$env_dir/run" TMPDIR="$env_dir/tmp"
}
socket_path() { echo "$XDG_RUNTIME_DIR/PDF Kompax/PDF Kompax.socket"; }
lock_path() { echo "$XDG_RUNTIME_DIR/PDF Kompax/PDF Kompax.lock"; }

qpdf_ok() { [ -s "$1" ] && qpdf --check "$1" >/dev/null 2>&1; }

# start_copy DIR NAME ARGS...: starts a copy in the background in DIR; its output goes to
# $root/NAME.log. Sets copy_pid (the program) and copy_job (what to wait for: the program,
# or strace around it, which ends with the program's status).
copy_pid=""
copy_job=""
runs=0
# The child of strace that runs the program (strace also forks short-lived children of its
# own at its start, to probe what the kernel offers: those are not the program).
program_real=$(readlink -f "$program")
program_child() {
  local pid
  for pid in $(pgrep -P "$1" 2>/dev/null); do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program_real" ]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}
start_copy() {
  local dir=$1 name=$2
  shift 2
  runs=$((runs + 1))
  if [ "$use_strace" = 1 ]; then
    (cd "$dir" && exec strace -f -e trace=connect -o "$root/$name.strace" "$program" "$@") \
      >"$root/$name.log" 2>&1 &
    copy_job=$!
    started+=("$copy_job")
    copy_pid=""
    local end=$((SECONDS + 20))
    # (A copy that hands its files over may end before it is seen: then it has no id.)
    until copy_pid=$(program_child "$copy_job") || ! kill -0 "$copy_job" 2>/dev/null; do
      [ "$SECONDS" -lt "$end" ] || fail "$name: the program did not start under strace"
      sleep 0.05
    done
    if [ -n "$copy_pid" ]; then started+=("$copy_pid"); fi
  else
    (cd "$dir" && exec "$program" "$@") >"$root/$name.log" 2>&1 &
    copy_job=$!
    copy_pid=$copy_job
    started+=("$copy_job")
  fi
}

# run_copy SECONDS DIR NAME ARGS...: runs a copy in the foreground; fails unless it exits 0
# within the limit.
run_copy() {
  local limit=$1 dir=$2 name=$3
  shift 3
  start_copy "$dir" "$name" "$@"
  expect_exit "$copy_job" "$limit" "$name" 0
}

# run_copy_status SECONDS DIR NAME STATUS ARGS...: as run_copy, for another exit status.
run_copy_status() {
  local limit=$1 dir=$2 name=$3 want=$4
  shift 4
  start_copy "$dir" "$name" "$@"
  expect_exit "$copy_job" "$limit" "$name" "$want"
}

# expect_exit JOB SECONDS NAME STATUS: the job ends within the limit with that status.
expect_exit() {
  local job=$1 limit=$2 name=$3 want=$4
  wait_until "$limit" "$name exits" not_running "$job"
  local status=0
  wait "$job" || status=$?
  if [ "$status" != "$want" ]; then
    echo "--- $name.log" >&2
    cat "$root/$name.log" >&2 || true
    fail "$name exited with $status, not $want"
  fi
}
not_running() { ! kill -0 "$1" 2>/dev/null; }

serving() { [ -S "$(socket_path)" ]; }
presets_written() {
  local dir="$XDG_DATA_HOME/PDF Kompax/Settings" name
  for name in Email Print Smartphone Web; do [ -s "$dir/$name.pdfkompax5" ] || return 1; done
}
tmp_empty() { [ -z "$(ls -A "$TMPDIR")" ]; }

# The folder holds exactly the names given.
expect_folder() {
  local dir=$1
  shift
  local have want
  have=$(cd "$dir" && ls -A | sort)
  want=$(printf '%s\n' "$@" | sort)
  [ "$have" = "$want" ] || fail "$dir holds [$(echo $have)], expected [$(echo $want)]"
}

# After a clean end: no socket, no lock file, an empty temporary folder.
expect_clean_end() {
  [ ! -e "$(socket_path)" ] || fail "$1: the socket is left"
  [ ! -e "$(lock_path)" ] || fail "$1: the lock file is left"
  tmp_empty || fail "$1: TMPDIR holds $(ls -A "$TMPDIR")"
}

# A top-level window whose name holds the text is shown on the display.
window_shown() { xwininfo -root -tree 2>/dev/null | grep -F -q "\"$1"; }

sample="$root/sample.pdf"
python3 "$source_dir/resources/samples/make-sample.py" "$sample" >/dev/null

# ---- 0. the program's own options, no copy running ------------------------------------
step "0. --help, --version and an unknown option with no copy running"
fresh_env options
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  "$build/resources/com.orvane.PDFKompax.metainfo.xml")
[ -n "$metainfo_version" ] || fail "no release version in the built metainfo"
cli_version=$("$build/engine/cli/pdfkompax-cli" --version)
build_number=$(sed -n 's/^pdfkompax-cli .* (build \([0-9][0-9]*\))$/\1/p' <<<"$cli_version")
[ -n "$build_number" ] && [ "$cli_version" = "pdfkompax-cli $metainfo_version (build $build_number)" ] ||
  fail "pdfkompax-cli --version says [$cli_version], the metainfo $metainfo_version"
version_line="PDF Kompax $metainfo_version (build $build_number)"
expect_answer() {  # NAME STATUS WHAT ARGS...: a copy answers at once and opens nothing
  local name=$1 want=$2 what=$3
  shift 3
  run_copy_status 10 "$env_dir/work" "$name" "$want" "$@"
  grep -q -F -e "$what" "$root/$name.log" || fail "$name: no [$what] in: $(cat "$root/$name.log")"
  [ ! -e "$XDG_RUNTIME_DIR/PDF Kompax" ] || fail "$name: the single-instance channel was made"
  ! window_shown "PDF Kompax" || fail "$name: a window was opened"
}
expect_answer help 0 "Usage: pdfkompax [OPTION]... [--] [FILE]..." --help
expect_answer version 0 "$version_line" --version
expect_answer bogus 2 "pdfkompax: unknown option '--bogus'" --bogus

# ---- 1. start with a file -------------------------------------------------------------
step "1. a copy started with a PDF"
fresh_env main
main_env=$env_dir
mkdir -p "$env_dir/in2" "$env_dir/work2"
cp "$sample" "$env_dir/in/sample.pdf"
start_copy "$env_dir/work" first "$env_dir/in/sample.pdf"
first_job=$copy_job
first_pid=$copy_pid
wait_until 60 "the four presets in $XDG_DATA_HOME/PDF Kompax/Settings" presets_written
wait_until 120 "sample-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in/sample-email.pdf"

# ---- 2. hand-over ---------------------------------------------------------------------
step "2. a second copy hands over a relative path"
cp "$sample" "$env_dir/in2/other.pdf"
serving || fail "the first copy serves no socket at $(socket_path)"
run_copy 10 "$env_dir/work2" second ../in2/other.pdf
wait_until 120 "in2/other-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in2/other-email.pdf"
run_copy 10 "$env_dir/work2" third
kill -0 "$first_pid" 2>/dev/null || fail "the first copy has ended"
# A step up after a symbolic link is the system's: link/../linked.pdf is the file beside the
# link's target (in3), not the decoy beside the link (work2).
mkdir -p "$env_dir/in3/inner"
cp "$sample" "$env_dir/in3/linked.pdf"
printf 'decoy, not a PDF\n' >"$env_dir/work2/linked.pdf"
ln -s "$env_dir/in3/inner" "$env_dir/work2/link"
run_copy 10 "$env_dir/work2" fourth link/../linked.pdf
wait_until 120 "in3/linked-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in3/linked-email.pdf"
[ ! -e "$env_dir/work2/linked-email.pdf" ] || fail "link/../linked.pdf was taken beside the link"
# Options are answered by the new copy itself, and never handed over: files named like them
# would be optimised if they were. A name starting with "-" goes over as a file after "--",
# or written as ./-dot.pdf.
mkdir -p "$env_dir/dash"
for name in --version --help --bogus -dash.pdf -dot.pdf; do cp "$sample" "$env_dir/dash/$name"; done
run_copy 10 "$env_dir/dash" version-running --version
grep -q -x -F "$version_line" "$root/version-running.log" ||
  fail "--version with a copy running: $(cat "$root/version-running.log")"
run_copy 10 "$env_dir/dash" help-running --help
run_copy_status 10 "$env_dir/dash" bogus-running 2 --bogus
run_copy 10 "$env_dir/dash" dash -- -dash.pdf
run_copy 10 "$env_dir/dash" dot ./-dot.pdf
wait_until 120 "dash/-dash-email.pdf passing qpdf --check" qpdf_ok "$env_dir/dash/-dash-email.pdf"
wait_until 120 "dash/-dot-email.pdf passing qpdf --check" qpdf_ok "$env_dir/dash/-dot-email.pdf"

# ---- 3. screenshot --------------------------------------------------------------------
step "3. screenshot"
shot="$build/smoke-screenshot.png"
rm -f "$shot"
import -window root "$shot"
colours=$(identify -format '%k' "$shot")
[ "$colours" -gt 1 ] || fail "the screenshot $shot is blank ($colours colour)"

# ---- 4. SIGTERM -----------------------------------------------------------------------
step "4. SIGTERM ends the first copy cleanly"
kill -TERM "$first_pid"
expect_exit "$first_job" 15 first 0
expect_clean_end "SIGTERM"
expect_folder "$env_dir/in" sample.pdf sample-email.pdf
expect_folder "$env_dir/in2" other.pdf other-email.pdf
expect_folder "$env_dir/dash" --version --help --bogus -dash.pdf -dash-email.pdf -dot.pdf \
  -dot-email.pdf

# ---- 5. SIGTERM while a job runs, and while a modal dialog is open ----------------------
step "5a. SIGTERM while a job runs"
fresh_env job
python3 "$here/make-slow-pdf.py" "$env_dir/in/slow.pdf" 30
start_copy "$env_dir/work" job "$env_dir/in/slow.pdf"
job_running() { [ -n "$(find "$TMPDIR" -mindepth 2 -maxdepth 2 -type d -print -quit)" ]; }
wait_until 60 "a job folder in TMPDIR" job_running
kill -TERM "$copy_pid"
expect_exit "$copy_job" 15 job 0
expect_clean_end "SIGTERM during a job"
expect_folder "$env_dir/in" slow.pdf

step "5b. SIGTERM while a modal dialog is open"
fresh_env modal
qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- "$sample" "$env_dir/in/locked.pdf"
start_copy "$env_dir/work" modal "$env_dir/in/locked.pdf"
wait_until 60 "the password question" window_shown "Enter password"
kill -TERM "$copy_pid"
expect_exit "$copy_job" 15 modal 0
expect_clean_end "SIGTERM with a modal dialog"
expect_folder "$env_dir/in" locked.pdf

# ---- 6. after kill -9 -----------------------------------------------------------------
step "6. the program starts again after kill -9, takes hand-overs and removes the leftovers"
fresh_env killed
cp "$sample" "$env_dir/in/late.pdf"
python3 "$here/make-slow-pdf.py" "$env_dir/in/slow.pdf" 30
start_copy "$env_dir/work" killed "$env_dir/in/slow.pdf"
killed_pid=$copy_pid
wait_until 60 "the socket" serving
wait_until 60 "a job folder in TMPDIR" job_running
kill -KILL "$killed_pid"
wait "$copy_job" 2>/dev/null || true
[ -S "$(socket_path)" ] && [ -e "$(lock_path)" ] || fail "kill -9 left no socket and lock"
# What the killed copy left: its temporary folder with the job's folder. Beside it a crash
# report's folder named after the killed copy, and one named after a process that runs (this
# script's shell).
leftover=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -type d -name 'OrvaneFM_*_dir')
[ -n "$leftover" ] || fail "kill -9 left no temporary folder in $TMPDIR"
dead_report="$TMPDIR/PDF Kompax_dbgrpt-$killed_pid-20250101T120000"
live_report="$TMPDIR/PDF Kompax_dbgrpt-$$-20250101T120000"
mkdir -m 700 "$dead_report" "$live_report"
printf 'Email:  ann@example.org\n' >"$dead_report/Contact.txt"
printf 'Email:  ann@example.org\n' >"$live_report/Contact.txt"
start_copy "$env_dir/work" again
again_job=$copy_job
again_pid=$copy_pid
# The lock file holds the process id of the copy that holds it.
lock_taken() { [ "$(tr -d '\0\n' <"$(lock_path)" 2>/dev/null)" = "$again_pid" ]; }
wait_until 60 "the new copy to take the lock" lock_taken
wait_until 60 "the new copy's window" window_shown "PDF Kompax"
[ ! -e "$leftover" ] || fail "the killed copy's temporary folder is left: $leftover"
[ ! -e "$dead_report" ] || fail "the killed copy's report folder is left: $dead_report"
[ -e "$live_report/Contact.txt" ] || fail "the report folder of a running process was removed"
rm -r "$live_report"
run_copy 10 "$env_dir/work" handover "$env_dir/in/late.pdf"
wait_until 120 "late-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in/late-email.pdf"
kill -TERM "$again_pid"
expect_exit "$again_job" 15 again 0
expect_clean_end "after kill -9"

# ---- 7. two copies at once ------------------------------------------------------------
step "7. two copies started together end as one"
fresh_env together
cp "$sample" "$env_dir/in/one.pdf"
cp "$sample" "$env_dir/in/two.pdf"
start_copy "$env_dir/work" one "$env_dir/in/one.pdf"
one_job=$copy_job
one_pid=$copy_pid
start_copy "$env_dir/work" two "$env_dir/in/two.pdf"
two_job=$copy_job
two_pid=$copy_pid
either_ended() { not_running "$one_job" || not_running "$two_job"; }
wait_until 30 "one of the two copies to end" either_ended
if not_running "$one_job"; then
  expect_exit "$one_job" 1 one 0
  remaining_job=$two_job remaining_pid=$two_pid remaining=two
else
  expect_exit "$two_job" 1 two 0
  remaining_job=$one_job remaining_pid=$one_pid remaining=one
fi
wait_until 120 "one-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in/one-email.pdf"
wait_until 120 "two-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in/two-email.pdf"
kill -TERM "$remaining_pid"
expect_exit "$remaining_job" 15 "$remaining" 0
expect_clean_end "two copies together"
expect_folder "$env_dir/in" one.pdf one-email.pdf two.pdf two-email.pdf

# ---- 8. the wizard: basic-mode security switched to Advanced ----------------------------
step "8. a secure configuration made in basic mode and finished in Advanced encrypts"
# A missing tool skips this section only (or fails the test under KOMPAX_STRICT_TESTS=1).
wizard_tools_missing=""
for tool in xdotool mutool compare; do
  command -v "$tool" >/dev/null || wizard_tools_missing="$wizard_tools_missing $tool"
done
if [ -n "$wizard_tools_missing" ] && [ "${KOMPAX_STRICT_TESTS:-}" = "1" ]; then
  fail "missing:$wizard_tools_missing"
fi
if [ -n "$wizard_tools_missing" ]; then
  echo "smoke: 8 skipped: missing$wizard_tools_missing"
else
  # focus_window TITLE: the keyboard goes to the visible top-level window of that title
  # (activated through a window manager when there is one).
  focus_window() {
    local find=(xdotool search --onlyvisible --name "^$1\$")
    "${find[@]}" windowactivate --sync >/dev/null 2>&1 || "${find[@]}" windowfocus --sync >/dev/null 2>&1
  }
  keys() { xdotool key --delay 150 "$@"; }
  fresh_env wizard
  cp "$sample" "$env_dir/in/secret.pdf"
  start_copy "$env_dir/work" wizard
  wizard_job=$copy_job
  wizard_pid=$copy_pid
  wait_until 60 "the main window" window_shown "PDF Kompax"
  wait_until 30 "the main window to take the keyboard" focus_window "PDF Kompax"
  keys ctrl+n
  wait_until 30 "the wizard" window_shown "Untitled"
  wait_until 30 "the wizard to take the keyboard" focus_window Untitled
  # Usage, Viewers, Security: Yes, the password, "Do not allow printing"; File output: a suffix.
  keys alt+n alt+n alt+y Tab
  xdotool type --delay 40 owner-pw
  keys alt+p alt+n alt+a Tab
  xdotool type --delay 40 -- -secure
  # Next stores the page (the mode button does not), Advanced from the Description page, OK
  # in the warning, then Next through the six advanced pages and Finish.
  keys alt+n alt+v
  wait_until 30 "the warning" window_shown "Warning"
  wait_until 30 "the warning to take the keyboard" focus_window Warning
  keys Return
  wait_until 30 "the wizard after the warning" focus_window Untitled
  # A key that reaches the wizard while the closing warning still holds it disabled is lost
  # (seen on a loaded machine): each Next is pressed until the page list on the left shows
  # another page, again after 10 s without a change. The list, not the whole window: a
  # blinking caret changes the page side by itself.
  wizard_id=$(xdotool search --onlyvisible --name '^Untitled$' | head -n 1)
  page_list() {
    local width
    width=$(xdotool getwindowgeometry --shell "$wizard_id" | sed -n 's/^WIDTH=//p')
    import -window "$wizard_id" -crop "$((width / 4))x10000+0+0" rgb:- 2>/dev/null | md5sum
  }
  other_page() { [ "$(page_list)" != "$before" ]; }
  for _ in 1 2 3 4 5; do
    before=$(page_list)
    for try in 1 2 3; do
      keys alt+n
      end=$((SECONDS + 10))
      while [ "$SECONDS" -lt "$end" ] && ! other_page; do sleep 0.1; done
      other_page && break
      [ "$try" -lt 3 ] || fail "Next does not change the wizard's page"
    done
  done
  keys alt+f
  settings="$XDG_DATA_HOME/PDF Kompax/Settings/Untitled.pdfkompax5"
  wait_until 30 "the new configuration's settings file" test -s "$settings"
  kill -TERM "$wizard_pid"
  expect_exit "$wizard_job" 15 wizard 0
  # The new configuration is made the default; a copy started with a file uses it.
  conf="$XDG_CONFIG_HOME/PDF Kompax/PDF Kompax.conf"
  sed -i 's/^default_config=.*/default_config=Untitled/' "$conf"
  grep -q '^default_config=Untitled$' "$conf" || fail "no default configuration in $conf"
  start_copy "$env_dir/work" secure "$env_dir/in/secret.pdf"
  secure_job=$copy_job
  secure_pid=$copy_pid
  secret_out="$env_dir/in/secret-secure.pdf"
  wait_until 120 "secret-secure.pdf passing qpdf --check" qpdf_ok "$secret_out"
  encryption=$(qpdf --show-encryption "$secret_out" 2>&1) || true
  if grep -q "not encrypted" <<<"$encryption"; then
    fail "secret-secure.pdf is not encrypted: $encryption"
  fi
  grep -q "print low resolution: not allowed" <<<"$encryption" ||
    fail "secret-secure.pdf allows printing: $encryption"
  grep -q "^R = " <<<"$encryption" || fail "qpdf reads no encryption dictionary: $encryption"
  # The password typed in the wizard is the owner password; the pages still render.
  # (Each answer is read whole before grep looks at it: grep -q ending first would give
  # the writer a broken pipe, which pipefail counts as a failure.)
  with_owner=$(qpdf --password=owner-pw --show-encryption "$secret_out" 2>&1) || true
  grep -q "Supplied password is owner password" <<<"$with_owner" ||
    fail "owner-pw is not the owner password"
  # (Rendered at 36 dpi beside the input's rendering: the optimised images may differ a little.)
  mutool draw -q -o "$root/secret-out-%d.png" -r 36 "$secret_out" 1 2>/dev/null
  mutool draw -q -o "$root/secret-in-%d.png" -r 36 "$env_dir/in/secret.pdf" 1 2>/dev/null
  difference=$(compare -metric RMSE "$root/secret-in-1.png" "$root/secret-out-1.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p') || true  # compare answers 1 for any difference
  [ -n "$difference" ] && python3 -c "import sys; sys.exit(0 if float('$difference') < 0.05 else 1)" ||
    fail "secret-secure.pdf renders unlike its input (RMSE ${difference:-unknown})"
  kill -TERM "$secure_pid"
  expect_exit "$secure_job" 15 secure 0
  expect_clean_end "the secure configuration"
  expect_folder "$env_dir/in" secret.pdf secret-secure.pdf
fi

# ---- 9. a handed-over non-PDF ---------------------------------------------------------
step "9. a handed-over non-PDF: the user is told and the program stays up"
fresh_env nonpdf
printf 'just some text, no PDF header\n' >"$env_dir/in/x.pdf"
# The message also goes to the log through the intake's trace.
WXTRACE=kompax-intake start_copy "$env_dir/work" nonpdf
nonpdf_job=$copy_job
nonpdf_pid=$copy_pid
wait_until 60 "the socket" serving
wait_until 60 "the main window" window_shown "PDF Kompax"
run_copy 10 "$env_dir/work" nonpdf-handover "$env_dir/in/x.pdf"
wait_until 60 "the message about the file not taken" window_shown "Files not processed"
named() { grep -q -F "$env_dir/in/x.pdf: not a PDF file" "$root/nonpdf.log"; }
wait_until 10 "the message to name x.pdf and why" named
kill -0 "$nonpdf_pid" 2>/dev/null || fail "the program ended after a non-PDF"
# A folder handed over: its good PDF file runs, its files named like PDF files that are not
# taken are named in the message, its other files are not.
# (The message is modal: the next hand-over waits until it is closed.)
command -v xdotool >/dev/null || skip_or_fail "xdotool is missing"
message_focused() {
  xdotool search --onlyvisible --name '^Files not processed$' windowfocus --sync >/dev/null 2>&1
}
wait_until 30 "the message to take the keyboard" message_focused
xdotool key Return
not_shown() { ! window_shown "Files not processed"; }
wait_until 30 "the first message to close" not_shown
mkdir -p "$env_dir/in/folder"
printf 'just some text, no PDF header\n' >"$env_dir/in/folder/x.pdf"
: >"$env_dir/in/folder/empty.pdf"
printf 'notes\n' >"$env_dir/in/folder/notes.txt"
cp "$sample" "$env_dir/in/folder/good.pdf"
run_copy 10 "$env_dir/work" nonpdf-folder "$env_dir/in/folder"
wait_until 60 "the message about the folder's files" window_shown "Files not processed"
folder_named() {
  grep -q -F "$env_dir/in/folder/x.pdf: not a PDF file" "$root/nonpdf.log" &&
    grep -q -F "$env_dir/in/folder/empty.pdf: the file is empty" "$root/nonpdf.log"
}
wait_until 10 "the message to name the folder's x.pdf and empty.pdf" folder_named
! grep -q -F "notes.txt" "$root/nonpdf.log" || fail "the message names notes.txt"
wait_until 120 "folder/good-email.pdf passing qpdf --check" qpdf_ok "$env_dir/in/folder/good-email.pdf"
kill -0 "$nonpdf_pid" 2>/dev/null || fail "the program ended after a folder"
kill -TERM "$nonpdf_pid"
expect_exit "$nonpdf_job" 15 nonpdf 0
expect_clean_end "after a non-PDF"
expect_folder "$env_dir/in" x.pdf folder
expect_folder "$env_dir/in/folder" x.pdf empty.pdf notes.txt good.pdf good-email.pdf

# ---- 10. a drop on a row that is not selected ----------------------------------------
step "10. a file dropped on the Web row while Email is selected"
drag_source="$build/tests/app/dragsource/kompax-drag-source"
if ! command -v xdotool >/dev/null; then
  skip_or_fail "xdotool is missing"
fi
[ -x "$drag_source" ] || fail "no drag source at $drag_source"
fresh_env drop
cp "$sample" "$env_dir/in/dropped.pdf"
start_copy "$env_dir/work" drop
drop_job=$copy_job
drop_pid=$copy_pid
wait_until 60 "the presets" presets_written
main_id() { xdotool search --onlyvisible --name '^PDF Kompax$' 2>/dev/null | head -n 1; }
# (Asked again on each poll: the window may show after the presets are written.)
main_shown() { [ -n "$(main_id)" ]; }
# The pixel colours down a line near the right edge of the list, past every text: the
# selected first row (Email) is coloured, the rows below it are white between grid lines.
column() {
  import -window root -crop "1x${HEIGHT}+$((X + column_x))+${Y}" -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' 'NR > 1 { split($0, a, "#"); print $2, substr(a[2], 1, 6) }'
}
# Runs of one colour down the column, as "first-y length colour" (grid lines are runs too).
runs() {
  column | awk '
    $2 != colour { if (length(colour)) print first, $1 - first, colour; first = $1; colour = $2 }
    END { if (length(colour)) print first, $1 - first + 1, colour }'
}
# The list as drawn once it is painted: the selected first row (Email), in a colour unlike the
# window's around the list, then after a grid line the Print row, white. Sets print_top,
# print_height and pitch (a row and its grid line); fails while the window is not painted so
# (it can be shown before its first paint).
rows_found() {
  local found
  found=$(runs | awk '
    NR == 1 { background = $3 }
    $3 == "FFFFFF" && $2 > 10 && lit { print $1, $2, $1 - lit_top; exit }
    $2 > 10 { lit = ($3 != "FFFFFF" && $3 != background); lit_top = $1 }')
  [ -n "$found" ] && read -r print_top print_height pitch <<<"$found" && [ "$pitch" -gt 10 ]
}
# Waits for the main window of a copy just started and for its list, painted: sets X, Y, WIDTH
# and HEIGHT (the window's client area), column_x and what rows_found sets.
find_list() {
  wait_until 60 "the main window" main_shown
  eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
  column_x=$((WIDTH - 15))
  wait_until 20 "the list drawn with its first row selected" rows_found
}
find_list
web_y=$((Y + print_top + 2 * pitch + pitch / 2))
web_x=$((X + WIDTH / 2))
web_lit() {
  local colour
  colour=$(import -window root -crop "1x1+$((X + column_x))+$web_y" -depth 8 txt:- 2>/dev/null |
    awk 'NR == 2 { split($0, a, "#"); print substr(a[2], 1, 6) }')
  [ -n "$colour" ] && [ "$colour" != FFFFFF ]
}
web_lit && fail "the Web row is highlighted before the drag"
"$drag_source" --at=$((X + WIDTH + 40)),40 "$env_dir/in/dropped.pdf" >"$root/drag.log" 2>&1 &
drag_pid=$!
started+=("$drag_pid")
source_ready() { grep -q '^ready' "$root/drag.log"; }
wait_until 30 "the drag source" source_ready
read -r _ sx sy sw sh < <(grep '^ready' "$root/drag.log")
sx=$((sx + sw / 2)) sy=$((sy + sh / 2))
dragging() { grep -q '^dragging' "$root/drag.log"; }
# Press on the source and pull until the drag starts; a press the source has not taken
# within a few seconds (a busy machine, a button an earlier client left down) is let go
# and made again.
for _ in 1 2 3 4 5 6; do
  xdotool mouseup 1 mousemove "$sx" "$sy"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  xdotool mousemove $((sx + 5)) $((sy + 5))
  sleep 0.1
  xdotool mousemove $((sx + 10)) $((sy + 10))
  end=$((SECONDS + 3))
  while [ "$SECONDS" -lt "$end" ] && ! dragging; do sleep 0.1; done
  dragging && break
done
dragging || { cat "$root/drag.log" >&2; fail "the drag did not start"; }
for i in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((sx + (web_x - sx) * i / 8)) $((sy + (web_y - sy) * i / 8))
done
xdotool mousemove --sync $((web_x + 2)) $((web_y + 1))
wait_until 20 "the Web row highlighted under the drag" web_lit
xdotool mouseup 1
drag_status=0
wait "$drag_pid" || drag_status=$?
[ "$drag_status" = 0 ] || { cat "$root/drag.log" >&2; fail "the drop was not taken ($drag_status)"; }
# Either output ends the wait: a file written by the selected configuration fails at once.
dropped_done() { qpdf_ok "$env_dir/in/dropped-web.pdf" || [ -e "$env_dir/in/dropped-email.pdf" ]; }
wait_until 120 "dropped-web.pdf passing qpdf --check" dropped_done
[ ! -e "$env_dir/in/dropped-email.pdf" ] || fail "the drop on Web ran with the selected Email"
kill -TERM "$drop_pid"
expect_exit "$drop_job" 15 drop 0
expect_clean_end "after a drop"
expect_folder "$env_dir/in" dropped.pdf dropped-web.pdf

# ---- 11. rename ------------------------------------------------------------------------
step "11. Configuration, Rename of Print to Print HQ keeps the row's height and its selection"
fresh_env rename
start_copy "$env_dir/work" rename
rename_job=$copy_job
rename_pid=$copy_pid
wait_until 60 "the presets" presets_written
# At the start Email (the default) is selected, and the Print row below it is white.
find_list
[ "$print_height" -gt 20 ] || fail "the Print row is $print_height pixels high on screen"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + print_top + print_height / 2)) click 1
print_lit() {
  local colour
  colour=$(import -window root -crop "1x1+$((X + column_x))+$((Y + print_top + 2))" -depth 8 \
    txt:- 2>/dev/null | awk 'NR == 2 { split($0, a, "#"); print substr(a[2], 1, 6) }')
  [ -n "$colour" ] && [ "$colour" != FFFFFF ]
}
wait_until 20 "the Print row selected" print_lit
focus_main() {
  xdotool search --onlyvisible --name '^PDF Kompax$' windowfocus --sync >/dev/null 2>&1
}
wait_until 20 "the main window to take the keyboard" focus_main
xdotool key --delay 300 alt+c r
wait_until 30 "the name dialog" window_shown "Enter name"
name_focused() {
  xdotool search --onlyvisible --name '^Enter name$' windowfocus --sync >/dev/null 2>&1
}
wait_until 30 "the name dialog to take the keyboard" name_focused
xdotool key ctrl+a
xdotool type --delay 40 "Print HQ"
xdotool key Return
renamed_file="$XDG_DATA_HOME/PDF Kompax/Settings/Print HQ.pdfkompax5"
wait_until 30 "the settings file under the new name" test -s "$renamed_file"
[ ! -e "$XDG_DATA_HOME/PDF Kompax/Settings/Print.pdfkompax5" ] || fail "Print.pdfkompax5 is left"
# The renamed row, still selected, is coloured over the height it had: its coloured run is as
# long as the white run of the Smartphone row below it.
rename_drawn() {
  read -r lit_top lit_height < <(runs | awk -v top="$print_top" \
    '$3 != "FFFFFF" && $1 >= top - 1 && $2 > 2 { print $1, $2; exit }')
  read -r _ white_height < <(runs | awk -v top="$print_top" \
    '$3 == "FFFFFF" && $1 > top { print $1, $2; exit }')
  [ -n "${lit_height:-}" ] && [ -n "${white_height:-}" ] && [ "$lit_height" -ge $((white_height - 1)) ]
}
wait_until 20 "the renamed row drawn selected at its full height" rename_drawn
[ "$lit_height" -ge $((print_height - 1)) ] ||
  fail "the renamed row is $lit_height pixels high, the row was $print_height"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$build/smoke-renamed.png"
kill -TERM "$rename_pid"
expect_exit "$rename_job" 15 rename 0
expect_clean_end "after a rename"

# ---- no network -----------------------------------------------------------------------
if [ "$use_strace" = 1 ]; then
  step "no connection to an Internet address ($runs runs traced)"
  traces=("$root"/*.strace)
  [ "${#traces[@]}" -eq "$runs" ] || fail "expected $runs strace logs, found ${#traces[@]}"
  # strace saw the program connect to the display: the trace works.
  grep -q 'connect(.*AF_UNIX' "${traces[@]}" || fail "strace recorded no connect at all"
  if grep -H -E 'connect\(.*AF_INET6?' "${traces[@]}"; then
    fail "the program connected to an Internet address"
  fi
fi

step "passed"
