#include "ui/DropTarget.h"

#include <wx/settings.h>

#include "ui/ConfigGrid.h"

DropTarget::DropTarget(wxEvtHandler* owner, wxGrid* grid, Deliver deliver)
    : owner_(owner), grid_(grid), deliver_(std::move(deliver)) {}

Orvane::ConfigGrid::Table* DropTarget::GetTable() const {
    return dynamic_cast<Orvane::ConfigGrid::Table*>(grid_->GetTable());
}

void DropTarget::SelectRowAlone(int row) {
    if (row < 0)
        grid_->ClearSelection();
    else
        grid_->SelectRow(row, false);
}

wxDragResult DropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
    Orvane::ConfigGrid::Table* table = GetTable();
    savedSelection_ = table ? table->GetSelected() : Configs();
    savedColour_ = grid_->GetSelectionBackground();
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    grid_->SetSelectionBackground(savedColour_ == highlight
                                      ? wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVEBORDER)
                                      : highlight);
    SelectRowAlone(table ? table->GetDefaultRow() : -1);
    grid_->SetFocus();
    return OnDragOver(x, y, suggested);
}

int DropTarget::RowAt(wxCoord x, wxCoord y) const {
    // The point comes in the cell window's coordinates; the list may be scrolled.
    int ux = 0, uy = 0;
    grid_->CalcUnscrolledPosition(x, y, &ux, &uy);
    return grid_->XYToCell(ux, uy).GetRow();
}

wxDragResult DropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) {
    Orvane::ConfigGrid::Table* table = GetTable();
    const int row = RowAt(x, y);
    if (row < 0) {
        SelectRowAlone(table ? table->GetDefaultRow() : -1);
    } else if (!grid_->IsInSelection(row, 0)) {
        SelectRowAlone(row);
    }
    return suggested;
}

void DropTarget::OnLeave() {
    if (Orvane::ConfigGrid::Table* table = GetTable()) table->SelectConfigs(savedSelection_);
    grid_->SetSelectionBackground(savedColour_);
}

bool DropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) {
    grid_->SetSelectionBackground(savedColour_);
    Orvane::ConfigGrid::Table* table = GetTable();
    Configs chosen;
    if (table != nullptr) {
        // The configuration is the one under the drop point (the default one below the
        // rows), as the drag showed it. The selection cannot tell: on GTK the leave notice
        // comes before the drop and has already put the old selection back.
        int row = RowAt(x, y);
        if (row < 0) row = table->GetDefaultRow();
        if (const auto config = table->GetConfigAt(row)) chosen.push_back(config);
        table->SelectConfigs(savedSelection_);
    }
    // The intake (a walk, probes, maybe a modal password prompt) runs after the drag source
    // has had its answer, not inside the drop.
    if (deliver_ && owner_ != nullptr) {
        Deliver deliver = deliver_;
        const wxArrayString paths = filenames;
        owner_->CallAfter([deliver, paths, chosen] { deliver(paths, chosen); });
    }
    return !chosen.empty();
}
