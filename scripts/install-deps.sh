#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, test and check PDF Kompax.
# Run as root, or as a user who may use sudo (the script asks for it only then).
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format
  # a faster linker for the CI builds (-DKOMPAX_LINKER=lld)
  lld
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libboost-all-dev zlib1g-dev libtiff-dev libjpeg62-turbo-dev libopenjp2-7-dev
  libleptonica-dev libwxgtk3.2-dev libpng-dev libexpat1-dev libdbus-1-dev
  # window tests
  xvfb xauth libx11-dev x11-utils
  # driving the windows as a user does: pointer, keys and drags, under a window manager
  xdotool openbox
  # a private session bus for the file manager's stand-in
  dbus
  # the whole-program smoke test: screenshots, the connections a run makes
  strace
  # independent tools used to make fixtures and check our output
  qpdf mupdf-tools ghostscript libjpeg-turbo-progs libopenjp2-tools jbig2dec
  libtiff-tools python3 python3-fonttools poppler-utils imagemagick
  # the user's guide, made at build time (groff's ms macros, then ps2pdf); the desktop
  # entry's and the AppStream metainfo's validators
  groff desktop-file-utils appstream
  # Adobe's CMap and character-collection files (the CJK font tests), and the locale
  # sources the decimal-comma tests build their locales from
  poppler-data locales
  # public font metrics and the MacExpert encoding that scripts/gen-font-data.py reads
  fonts-urw-base35 python3-reportlab
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

# Root installs directly (a fresh machine may have no sudo); anyone else goes through sudo.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing ${missing[*]}; run as root (sudo is not installed)" >&2
    exit 1
  fi
  as_root=(sudo)
fi

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
