#!/usr/bin/env bash
# Configures the tree without the window layers (-DKOMPAX_GUI=OFF) in a scratch folder, as on
# a machine without wxWidgets: the configuration fails when anything in it still looks for
# wxWidgets (find_package of it is disabled) or a target links it or takes its headers
# (kompax_require_no_wx); it must hold every library below the window layers and none of
# those; then no library of that configuration may include a wxWidgets header. Building and testing it is left to the README's command: this check costs seconds.
#
#   check-gui-off.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
set -euo pipefail

[ $# -eq 5 ] || {
  echo "usage: check-gui-off.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER" >&2
  exit 2
}
source_dir=$1 cmake=$2 generator=$3 cc=$4 cxx=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Reached through folders named like wxWidgets' own (wx/, wx-3.2/): the tree's paths are not
# taken for wxWidgets.
mkdir -p "$scratch/wx" "$scratch/wx-3.2"
ln -s "$(cd "$source_dir" && pwd)" "$scratch/wx/source"
if ! "$cmake" -S "$scratch/wx/source" -B "$scratch/wx-3.2/build" -G "$generator" -DKOMPAX_GUI=OFF \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  echo "the configuration with KOMPAX_GUI=OFF failed" >&2
  exit 1
fi
# Everything below the window layers is there; the window layers are not.
for library in kompax_common kompax_logging kompax_pdfcore kompax_pdfgraphics kompax_engine \
               kompax_engine_cli kompax_config kompax_jobs; do
  grep -qP "^$library\t" "$scratch/wx-3.2/build/kompax-libraries.tsv" || {
    echo "the configuration with KOMPAX_GUI=OFF has no $library" >&2
    exit 1
  }
done
for library in kompax_wizard kompax_ui kompax_app; do
  if grep -qP "^$library\t" "$scratch/wx-3.2/build/kompax-libraries.tsv"; then
    echo "the configuration with KOMPAX_GUI=OFF has the window layer $library" >&2
    exit 1
  fi
done
python3 "$source_dir/tests/support/check-library-includes.py" "$source_dir" \
  "$scratch/wx-3.2/build/kompax-libraries.tsv"
echo "KOMPAX_GUI=OFF configures without wxWidgets"
