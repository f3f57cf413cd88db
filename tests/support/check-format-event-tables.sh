#!/usr/bin/env bash
# The project's .clang-format leaves the toolkit's event tables as they are written: one entry
# to a line, indented once, the end macro at the margin, and the code after a table outside
# it (without the style's macro blocks the entries, which have no semicolons, ran together
# into one staircase and took the next function in). A missing clang-format skips (77), or
# fails under KOMPAX_STRICT_TESTS=1.
#
#   check-format-event-tables.sh SOURCE_DIR
set -euo pipefail

[ $# -eq 1 ] || {
  echo "usage: check-format-event-tables.sh SOURCE_DIR" >&2
  exit 2
}
source_dir=$1

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed" >&2
  [ "${KOMPAX_STRICT_TESTS:-}" = "1" ] && exit 1
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/.clang-format" "$scratch/.clang-format"
cat >"$scratch/Tables.cpp" <<'EOF'
wxIMPLEMENT_DYNAMIC_CLASS(SamplePage, wxPanel);

wxBEGIN_EVENT_TABLE(SamplePage, wxPanel)
    EVT_CHOICE(ID_QUALITY_CHOICE, SamplePage::OnQualityChoice)
    EVT_SLIDER(ID_QUALITY_SLIDER, SamplePage::OnQualitySlider)
    EVT_UPDATE_UI(ID_QUALITY_CHOICE, SamplePage::OnUpdateQualityUI)
    EVT_MENU_RANGE(ID_FIRST_COMPRESSION, ID_LAST_COMPRESSION, SamplePage::OnCompression)
wxEND_EVENT_TABLE()

void SamplePage::CreateControls() {
    SetSizer(new wxBoxSizer(wxVERTICAL));
}

wxBEGIN_EVENT_TABLE(EmptyDialog, wxDialog)
wxEND_EVENT_TABLE()

BEGIN_EVENT_TABLE(OldStyleFrame, wxFrame)
    EVT_CLOSE(OldStyleFrame::OnClose)
    EVT_IDLE(OldStyleFrame::OnIdle)
END_EVENT_TABLE()

wxBEGIN_EVENT_TABLE_TEMPLATE1(SampleGrid, wxGrid, T)
    EVT_GRID_SELECT_CELL(SampleGrid<T>::OnSelectCell)
    EVT_SIZE(SampleGrid<T>::OnSize)
wxEND_EVENT_TABLE()

int AfterTheTables() {
    return 0;
}
EOF
(cd "$scratch" && clang-format Tables.cpp >Formatted.cpp)
if ! diff -u "$scratch/Tables.cpp" "$scratch/Formatted.cpp" >&2; then
  echo "the project's .clang-format changes event tables (above: written, then formatted)" >&2
  exit 1
fi
echo "event tables keep their layout"
