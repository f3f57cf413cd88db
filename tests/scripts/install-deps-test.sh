#!/usr/bin/env bash
# scripts/install-deps.sh with stand-ins for id, dpkg-query, sudo and apt-get: as root it
# installs without sudo (a fresh machine may have none), as a user it goes through sudo,
# and without sudo it says so and installs nothing.
# Usage: install-deps-test.sh path/to/install-deps.sh
set -euo pipefail
script="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# stand-ins: every package is installed except qpdf; calls are logged
make_bin() {
  local bin="$1" with_sudo="$2"
  mkdir -p "$bin"
  for tool in grep env; do ln -s "$(command -v $tool)" "$bin/$tool"; done
  cat > "$bin/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
  cat > "$bin/dpkg-query" <<'STUB'
#!/bin/bash
[ "${@: -1}" = qpdf ] || echo "install ok installed"
STUB
  cat > "$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >> "$CALL_LOG"
STUB
  if [ "$with_sudo" = yes ]; then
    cat > "$bin/sudo" <<'STUB'
#!/bin/bash
echo "sudo $1" >> "$CALL_LOG"
exec "$@"
STUB
  fi
  chmod +x "$bin"/*
}
make_bin "$scratch/with" yes
make_bin "$scratch/without" no
bash_path="$(command -v bash)"

run() {  # uid bin-folder -> status; log in $scratch/log
  : > "$scratch/log"
  set +e
  FAKE_UID="$1" CALL_LOG="$scratch/log" PATH="$2" "$bash_path" "$script" > "$scratch/out" 2>&1
  local status=$?
  set -e
  return $status
}

run 0 "$scratch/without" || fail "root without sudo: $(cat "$scratch/out")"
grep -q "^apt-get install .*qpdf" "$scratch/log" || fail "root: nothing installed"
! grep -q "^sudo" "$scratch/log" || fail "root went through sudo"

run 1000 "$scratch/with" || fail "user with sudo: $(cat "$scratch/out")"
[ "$(grep -c '^sudo' "$scratch/log")" = 2 ] || fail "user: apt-get not run through sudo"
grep -q "^apt-get install .*qpdf" "$scratch/log" || fail "user: nothing installed"

if run 1000 "$scratch/without"; then fail "user without sudo succeeded"; fi
grep -q "sudo is not installed" "$scratch/out" || fail "user without sudo: $(cat "$scratch/out")"
[ ! -s "$scratch/log" ] || fail "user without sudo ran: $(cat "$scratch/log")"
echo "install-deps: ok"
