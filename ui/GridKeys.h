// What the lists of the windows (the configuration list, the queue window's two grids) do
// with the keyboard beyond the grid's own keys: the context-menu keys (Menu, Shift+F10) open
// the list's menu below the row with the cursor, and a key that stands for a command runs it
// only when the command is offered (its update-UI rule enables it), as its menu item would.
#pragma once

#include <wx/gdicmn.h>

class wxGrid;
class wxKeyEvent;
class wxWindow;

namespace Orvane {

// The Menu key (with or without the Windows key's variant) or Shift+F10.
bool IsContextMenuKey(const wxKeyEvent& event);
// Enter, on the main keyboard or the keypad, without modifiers.
bool IsPlainEnterKey(const wxKeyEvent& event);

// Selects the row alone unless it is selected already (a selection that holds it is kept);
// false for a row outside the grid.
bool SelectRowForCommand(wxGrid* grid, int row);
// The row the keyboard points at: the cursor's row, else the first selected row; -1 for none.
int KeyboardRow(wxGrid* grid);
// Where a menu opened from the keyboard goes: the lower left corner of the row's first
// visible cell, in screen coordinates (the grid's own corner when the row is out of sight).
wxPoint MenuPointBelowRow(wxGrid* grid, int row);

// Runs the command `id` in `window` as its menu item would, when its update-UI rule enables
// it; answers whether it ran.
bool RunCommandIfEnabled(wxWindow* window, int id);

}  // namespace Orvane
