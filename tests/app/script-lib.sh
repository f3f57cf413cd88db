# What the whole-program test scripts share (sourced, with `script_name` set first): failing,
# skipping a test whose tools are missing (a failure under KOMPAX_STRICT_TESTS=1), and polling
# a condition with a time limit.

# A command that stops the script under `set -e` says which it was and where, rather than
# ending the script without a word.
trap 'echo "$script_name: FAIL: line $LINENO: \"$BASH_COMMAND\" exited $?" >&2' ERR

fail() {
  echo "$script_name: FAIL: $*" >&2
  exit 1
}

skip_or_fail() {
  if [ "${KOMPAX_STRICT_TESTS:-}" = "1" ]; then fail "$*"; fi
  echo "$script_name: skipped: $*"
  exit 0
}

# wait_until SECONDS WHAT COMMAND...: polls the command every 0.1 s until it succeeds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what: not within ${limit} s"
    sleep 0.1
  done
}
