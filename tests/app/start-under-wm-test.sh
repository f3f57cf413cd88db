#!/usr/bin/env bash
# The window program started as a user starts it: on an X server of its own (Xvfb) under a
# window manager (openbox), with fresh user folders. Its main window must come up without a
# single GTK critical or warning on standard error, and SIGTERM must end it with status 0.
# A picture of the screen is kept as BUILD_DIR/tests/app/main-window-under-wm.png. Then the
# main window and the queue window are shrunk far below their size: each stays at least at the
# minimum size it gives the window manager (pictures main-window-smallest.png and
# queue-window-smallest.png), again without a GTK message.
#
#   start-under-wm-test.sh BUILD_DIR
#
# Missing tools skip the test, or fail it under KOMPAX_STRICT_TESTS=1.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: start-under-wm-test.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
program="$build/app/program/pdfkompax"

script_name=start-under-wm
source "$(cd "$(dirname "$0")" && pwd)/script-lib.sh"
for tool in Xvfb openbox xdotool xprop import identify; do
  command -v "$tool" >/dev/null || skip_or_fail "$tool is missing"
done
[ -x "$program" ] || fail "no program at $program"

root=$(mktemp -d /tmp/kompax-wm.XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$root"
}
trap cleanup EXIT

# A display of this test's own: the window manager changes how every window is shown.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" \
  >/dev/null 2>&1 &
started+=($!)
display_known() { [ -s "$root/display" ]; }
wait_until 20 "Xvfb to start" display_known
export DISPLAY=":$(head -n 1 "$root/display")"
openbox --sm-disable >"$root/openbox.log" 2>&1 &
started+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 20 "openbox to manage the display" wm_running

mkdir -p "$root"/{home,config,data,run,tmp}
chmod 700 "$root/run"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp" NO_AT_BRIDGE=1 GTK_A11Y=none
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# In a sanitizer build, leaks of GTK, GLib and fontconfig only are suppressed (as in the
# smoke test); anything else fails the run.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-gui.supp:print_suppressions=0"

"$program" >"$root/out.log" 2>"$root/err.log" &
pid=$!
started+=("$pid")
# Shown and framed by the window manager: its frame extents are set once it is managed.
main_window() { xdotool search --onlyvisible --name '^PDF Kompax$' 2>/dev/null | head -n 1; }
managed() {
  local id
  id=$(main_window)
  [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
wait_until 60 "the main window under the window manager" managed
# The layout settles once the window manager has answered; give the toolkit its idle rounds.
shot="$build/tests/app/main-window-under-wm.png"
mkdir -p "$(dirname "$shot")"
picture_stable() {
  import -window root "$root/a.png" 2>/dev/null && sleep 0.3 &&
    import -window root "$root/b.png" 2>/dev/null && cmp -s "$root/a.png" "$root/b.png"
}
wait_until 30 "the screen to settle" picture_stable
cp "$root/b.png" "$shot"

# The smallest main window and queue window the layout allows: shrunk far below it, each
# stays at least at the minimum it gives the window manager, which keeps the list in view;
# the toolkit lays nothing out at negative sizes (no GTK message, checked below).
min_size() {  # prints "W H" from the window's size hints
  xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null |
    sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'
}
shrink_and_check() {  # WINDOW NAME
  local id=$1 name=$2 min_w min_h
  read -r min_w min_h < <(min_size "$id") || true
  [ -n "${min_w:-}" ] && [ "$min_w" -ge 300 ] && [ "$min_h" -ge 100 ] ||
    fail "$name: no usable minimum size in its hints (${min_w:-none} x ${min_h:-none})"
  xdotool windowsize --sync "$id" 60 40 >/dev/null 2>&1 || xdotool windowsize "$id" 60 40
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$id")"
  [ "$WIDTH" -ge "$min_w" ] && [ "$HEIGHT" -ge "$min_h" ] ||
    fail "$name: shrunk to ${WIDTH}x${HEIGHT}, below its minimum ${min_w}x${min_h}"
  echo "start-under-wm: $name at its smallest: ${WIDTH}x${HEIGHT}"
}
main=$(main_window)
shrink_and_check "$main" "the main window"
wait_until 30 "the screen to settle" picture_stable
import -window "$main" "$build/tests/app/main-window-smallest.png"
# The list still shows its rows: the pixels below the toolbar are not all one colour.
[ "$(identify -format '%k' "$build/tests/app/main-window-smallest.png")" -gt 20 ] ||
  fail "the smallest main window shows nothing"
queue_window() { xdotool search --onlyvisible --name '^Queue$' 2>/dev/null | head -n 1; }
# Ctrl-2 only shows the queue window, so pressing it again is harmless: on a loaded machine a
# key pressed while the focus is still on its way may go nowhere.
queue_shown() {
  local end=$((SECONDS + 10))
  xdotool windowfocus --sync "$main" key ctrl+2 >/dev/null 2>&1 || true
  until [ -n "$(queue_window)" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
wait_until 60 "the queue window" queue_shown
queue=$(queue_window)
wait_until 30 "the screen to settle" picture_stable
shrink_and_check "$queue" "the queue window"
wait_until 30 "the screen to settle" picture_stable
import -window "$queue" "$build/tests/app/queue-window-smallest.png"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || { cat "$root/err.log" >&2; fail "the program exited with $status after SIGTERM"; }
if grep -E 'Gtk-(CRITICAL|WARNING)|GLib-GObject-(CRITICAL|WARNING)' "$root/err.log" >&2; then
  fail "the start printed the GTK messages above"
fi
echo "start-under-wm: passed"
