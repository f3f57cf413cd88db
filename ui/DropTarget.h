// The file drop target of the configuration list: while files are dragged over the list the
// row under the pointer is shown selected (the default configuration's row over no row); on
// drop the configuration of the row under the drop point takes the files, and the selection
// from before the drag comes back.
#pragma once

#include <wx/colour.h>
#include <wx/dnd.h>
#include <wx/grid.h>

#include <functional>
#include <memory>
#include <vector>

#include "config/KompaxConfig.h"

namespace Orvane {
namespace ConfigGrid {
class Table;
}
}  // namespace Orvane

class DropTarget : public wxFileDropTarget {
public:
    using Configs = std::vector<std::shared_ptr<Orvane::KompaxConfig>>;
    // Receives the dropped paths and the configuration that takes them (none when the list
    // had no configuration to take them). Called after the drop has been answered.
    using Deliver = std::function<void(const wxArrayString& paths, const Configs& configs)>;

    // `owner` runs the delivery once the drag source has its answer; `grid` shows the
    // configuration list.
    DropTarget(wxEvtHandler* owner, wxGrid* grid, Deliver deliver);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    void OnLeave() override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    Orvane::ConfigGrid::Table* GetTable() const;
    // The list row under a point of the cell window, -1 below the rows.
    int RowAt(wxCoord x, wxCoord y) const;
    void SelectRowAlone(int row);

    wxEvtHandler* owner_;
    wxGrid* grid_;
    Deliver deliver_;
    wxColour savedColour_;
    Configs savedSelection_;
};
