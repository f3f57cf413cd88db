/*
 * Keyboard helpers for the window grids: key tests for the menu keys and Enter, choosing the
 * keyboard's row, placing a menu below it, and running a command only when its update-UI handler
 * allows it. None of the functions keeps state. KeyboardRow finds a row, SelectRowForCommand makes
 * it the selection, and MenuPointBelowRow turns it into a screen point.
 */
#include "ui/GridKeys.h"

#include <algorithm>

#include <wx/event.h>
#include <wx/grid.h>

namespace Orvane {

bool IsContextMenuKey(const wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // The menu keys count only with no modifier, while F10 needs exactly Shift, so Ctrl+Shift+F10
    // is not a menu key.
    if ((key == WXK_MENU || key == WXK_WINDOWS_MENU) && !event.HasAnyModifiers()) return true;
    return key == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT;
}

bool IsPlainEnterKey(const wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    return (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers();
}

bool SelectRowForCommand(wxGrid* grid, int row) {
    if (grid == nullptr || row < 0 || row >= grid->GetNumberRows()) return false;
    // Only column 0 is tested; in a grid that selects whole rows this tells whether the row is
    // selected, and a larger selection holding it is kept as it is.
    if (!grid->IsInSelection(row, 0)) {
        // The cursor keeps its column; a column of -1, meaning no cursor, is clamped to 0.
        grid->SetGridCursor(row, std::max(grid->GetGridCursorCol(), 0));
        grid->SelectRow(row);
    }
    return true;
}

int KeyboardRow(wxGrid* grid) {
    if (grid == nullptr) return -1;
    const int cursor = grid->GetGridCursorRow();
    if (cursor >= 0 && cursor < grid->GetNumberRows()) return cursor;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        if (grid->IsInSelection(row, 0)) return row;
    return -1;
}

wxPoint MenuPointBelowRow(wxGrid* grid, int row) {
    wxWindow* cells = grid->GetGridWindow();
    wxPoint at(0, 0);
    if (row >= 0 && row < grid->GetNumberRows() && grid->GetNumberCols() > 0) {
        const wxRect cell = grid->CellToRect(row, 0);
        at = grid->CalcScrolledPosition(wxPoint(cell.x, cell.y + cell.height));
        const wxSize size = cells->GetClientSize();
        // A row scrolled above or below the visible cells falls back to the corner of the cells
        // window; x is clamped so a row scrolled to the left opens at the left edge.
        if (at.y < 0 || at.y > size.y) at = wxPoint(0, 0);
        at.x = std::max(at.x, 0);
    }
    return cells->ClientToScreen(at);
}

bool RunCommandIfEnabled(wxWindow* window, int id) {
    wxUpdateUIEvent update(id);
    update.SetEventObject(window);
    window->ProcessWindowEvent(update);
    // A handler that never called Enable leaves GetSetEnabled false, so the command runs; only an
    // explicit disable stops it.
    if (update.GetSetEnabled() && !update.GetEnabled()) return false;
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(window);
    window->ProcessWindowEvent(command);
    return true;
}

}  // namespace Orvane
