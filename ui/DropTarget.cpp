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

wxDragResult DropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) {
    Orvane::ConfigGrid::Table* table = GetTable();
    // The point comes in the cell window's coordinates; the list may be scrolled.
    int ux = 0, uy = 0;
    grid_->CalcUnscrolledPosition(x, y, &ux, &uy);
    const wxGridCellCoords cell = grid_->XYToCell(ux, uy);
    if (cell.GetRow() < 0) {
        SelectRowAlone(table ? table->GetDefaultRow() : -1);
    } else if (!grid_->IsInSelection(cell.GetRow(), 0)) {
        SelectRowAlone(cell.GetRow());
    }
    return suggested;
}

void DropTarget::OnLeave() {
    if (Orvane::ConfigGrid::Table* table = GetTable()) table->SelectConfigs(savedSelection_);
    grid_->SetSelectionBackground(savedColour_);
}

bool DropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    grid_->SetSelectionBackground(savedColour_);
    Orvane::ConfigGrid::Table* table = GetTable();
    Configs chosen;
    if (table != nullptr && grid_->IsSelection()) chosen = table->GetSelected();
    if (table != nullptr) table->SelectConfigs(savedSelection_);
    // The intake (a walk, probes, maybe a modal password prompt) runs after the drag source
    // has had its answer, not inside the drop.
    if (deliver_ && owner_ != nullptr) {
        Deliver deliver = deliver_;
        const wxArrayString paths = filenames;
        owner_->CallAfter([deliver, paths, chosen] { deliver(paths, chosen); });
    }
    return !chosen.empty();
}
