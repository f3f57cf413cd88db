#!/usr/bin/env bash
# The display fixture of the window tests (CTest's KompaxDisplay fixture).
#
#   test-display.sh start FILE   with DISPLAY unset, starts a private Xvfb on a display number
#                                it picks itself (-displayfd) and writes "NUMBER PID" to FILE;
#                                with DISPLAY set, writes nothing: the tests use that display
#   test-display.sh stop FILE    ends the Xvfb named in FILE and removes FILE
#
# The window-test programs read FILE (named in KOMPAX_DISPLAY_FILE) when DISPLAY is unset
# (tests/support/DisplayWait.h). Without Xvfb the start fails under KOMPAX_STRICT_TESTS=1; else
# it says so and the window tests skip.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: test-display.sh start|stop FILE" >&2; exit 2; }
action=$1
file=$2

# Ends the Xvfb of FILE, when that process is still the Xvfb we started.
stop_server() {
  [ -f "$file" ] || return 0
  local number pid
  read -r number pid <"$file" || true
  rm -f "$file"
  [ -n "${pid:-}" ] || return 0
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  echo "test display :$number stopped"
}

case "$action" in
  start)
    # A server left by an interrupted run goes first.
    stop_server
    if [ -n "${DISPLAY:-}" ]; then
      echo "using the display in DISPLAY ($DISPLAY)"
      exit 0
    fi
    if ! command -v Xvfb >/dev/null 2>&1; then
      if [ "${KOMPAX_STRICT_TESTS:-}" = "1" ]; then
        echo "KOMPAX_STRICT_TESTS: Xvfb is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
      fi
      echo "Xvfb is missing: the window tests skip"
      exit 0
    fi
    mkdir -p "$(dirname "$file")"
    number_file=$(mktemp)
    # The server's own output goes nowhere and it holds none of CTest's pipes, so this test
    # ends while the server runs on. -noreset keeps it from resetting when its last client
    # leaves, which would refuse a test program connecting just then.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      3>"$number_file" </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 300); do
      [ -s "$number_file" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    number=$(head -n 1 "$number_file" 2>/dev/null || true)
    rm -f "$number_file"
    if [ -z "$number" ]; then
      kill "$pid" 2>/dev/null || true
      echo "Xvfb did not start" >&2
      exit 1
    fi
    echo "$number $pid" >"$file"
    echo "test display :$number (Xvfb $pid)"
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: test-display.sh start|stop FILE" >&2
    exit 2
    ;;
esac
