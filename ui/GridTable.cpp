/*
 * The grid table base owns an event handler that listens to its grid's size and key events and
 * receives changes posted from any thread, then hands them back to the table on the GUI thread.
 * One mutex guards the view together with a generation counter that SetView raises on every attach
 * and detach, so a change queued under an earlier attachment is dropped. Interned texts are turned
 * into wxString once and cached for the whole process under a shared mutex.
 */
#include "ui/GridTable.h"

#include <wx/dcclient.h>
#include <wx/sizer.h>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <algorithm>

namespace Orvane {
namespace GridTable {

const wxEventType ChangeEventType = wxNewEventType();

namespace {

// A typed tag lets Bind give OnChangeEvent an Event rather than a plain wxEvent.
const wxEventTypeTag<Event> kChangeTag(ChangeEventType);

struct WxStringCache {
    boost::shared_mutex lock;
    // Entries are never removed, and map nodes do not move on insert, so the references that
    // ToWxString returns stay valid.
    std::map<RString, wxString, RString::Less> map;
};

WxStringCache& Cache() {
    static WxStringCache* cache = new WxStringCache;  // outlives threads still painting
    return *cache;
}

// The width of the grid line pen beside a column; 0 for col -1 (before the first column) or for an
// invalid pen.
int PenWidth(wxGrid* grid, int col) {
    if (col < 0) return 0;
    const wxPen pen = grid->GetColGridLinePen(col);
    return pen.IsOk() ? pen.GetWidth() : 0;
}

}  // namespace

const wxString& ToWxString(const RString& text) {
    WxStringCache& cache = Cache();
    // Only one thread at a time can hold upgrade ownership, so lookups here run one after another,
    // and the upgrade needed for an insert cannot deadlock against another upgrader.
    boost::upgrade_lock<boost::shared_mutex> read(cache.lock);
    auto found = cache.map.find(text);
    if (found == cache.map.end()) {
        boost::upgrade_to_unique_lock<boost::shared_mutex> write(read);
        found = cache.map.emplace(text, wxString::FromUTF8(text.SafeCStr())).first;
    }
    return found->second;
}

EventHandler::EventHandler(Base* table) : table_(table) {
    Bind(kChangeTag, &EventHandler::OnChangeEvent, this);
}

void EventHandler::Connect(wxGrid* grid) {
    // Bound for the grid's own id only; Disconnect must unbind with the same arguments, or the
    // binding stays.
    grid->Bind(wxEVT_SIZE, &EventHandler::OnSize, this, grid->GetId(), wxID_ANY);
    grid->Bind(wxEVT_KEY_DOWN, &EventHandler::OnKeyDown, this);
}

void EventHandler::Disconnect(wxGrid* grid) {
    grid->Unbind(wxEVT_SIZE, &EventHandler::OnSize, this, grid->GetId(), wxID_ANY);
    grid->Unbind(wxEVT_KEY_DOWN, &EventHandler::OnKeyDown, this);
}

void EventHandler::OnKeyDown(wxKeyEvent& event) {
    // The grid's own Shift+Space (select the row), Ctrl+Space (select the column) and
    // Ctrl+Shift+Space (select everything) extend a block of cells, which a grid that
    // selects whole rows refuses with an assertion. Here they act on rows: Shift+Space
    // adds the cursor's row to the selection, Ctrl+Space adds or removes it, and
    // Ctrl+Shift+Space selects every row.
    wxGrid* grid = table_->GetView();
    const int modifiers = event.GetModifiers();
    // Plain Space, and any grid that does not select whole rows, go on to the grid's own handling.
    if (grid == nullptr || event.GetKeyCode() != WXK_SPACE || modifiers == wxMOD_NONE ||
        grid->GetSelectionMode() != wxGrid::wxGridSelectRows) {
        event.Skip();
        return;
    }
    const int row = grid->GetGridCursorRow();
    switch (modifiers) {
        case wxMOD_SHIFT:
            if (row >= 0) grid->SelectRow(row, true);
            break;
        case wxMOD_CONTROL:
            // Ctrl+Space toggles the row. With the cursor on row 3, a selected row 3 is
            // deselected; otherwise row 3 is added and the other selected rows are kept.
            if (row >= 0 && grid->IsInSelection(row, 0))
                grid->DeselectRow(row);
            else if (row >= 0)
                grid->SelectRow(row, true);
            break;
        case wxMOD_CONTROL | wxMOD_SHIFT:
            // SelectAll is skipped on an empty grid.
            if (grid->GetNumberRows() > 0) grid->SelectAll();
            break;
        default:
            event.Skip();
    }
}

void EventHandler::OnSize(wxSizeEvent& event) {
    // false means auto-sizing does not turn the current widths into minimums; Skip lets the grid
    // do its own layout as well.
    table_->StretchColumn(event.GetSize().GetWidth(), false);
    event.Skip();
}

void EventHandler::OnChangeEvent(Event& event) {
    // Changes queued for a grid that has gone since are dropped.
    if (table_->GetView() != nullptr && event.GetGeneration() == table_->ViewGeneration())
        table_->OnChange(event.GetChange());
}

Base::Base() : handler_(std::make_shared<EventHandler>(this)) {}

Base::~Base() {
    // The lock means a PostChange on another thread never sees a grid that is half detached.
    std::lock_guard<std::mutex> guard(viewLock_);
    wxGrid* grid = GetView();
    if (grid != nullptr) handler_->Disconnect(grid);
    // This calls the base class directly and not the override, so none of the override's
    // bookkeeping or font and size work runs on a table being destroyed.
    wxGridTableBase::SetView(nullptr);
}

void Base::OnChange(const boost::any&) {}

unsigned Base::ViewGeneration() {
    std::lock_guard<std::mutex> guard(viewLock_);
    return generation_;
}

bool Base::PostChange(const boost::any& change) {
    std::lock_guard<std::mutex> guard(viewLock_);
    wxGrid* grid = GetView();
    if (grid == nullptr || !handler_) return false;
    // Queued on the table's own handler, which lives as long as the table: a grid being
    // destroyed on the GUI thread is never touched from here.
    Event event(grid->GetId(), change, generation_);
    // AddPendingEvent queues a clone, so the local event may go out of scope; the clone is
    // dispatched later by the GUI thread's event loop.
    handler_->AddPendingEvent(event);
    return true;
}

void Base::SetView(wxGrid* grid) {
    {
        std::lock_guard<std::mutex> guard(viewLock_);
        wxGrid* previous = GetView();
        // The previous grid is unbound first, so calling SetView again never leaves two grids
        // feeding this handler.
        if (previous != nullptr) handler_->Disconnect(previous);
        if (grid != nullptr) {
            handler_->Connect(grid);
            grid->SetScrollLineX(1);
        }
        wxGridTableBase::SetView(grid);
        // Raised on every attach and detach, so events queued before this point carry an older
        // number and OnChangeEvent drops them.
        ++generation_;
    }
    if (grid == nullptr) return;
    grid->SetLabelFont(grid->GetDefaultCellFont());
    int width = 0, height = 0, descent = 0, leading = 0;
    {
        wxWindowDC dc(grid);
        dc.SetFont(grid->GetDefaultCellFont());
        dc.GetTextExtent("Testing", &width, &height, &descent, &leading);
    }
    // Row and label height is 1.2 times the measured text; for example height 15, descent 3 and
    // leading 2 give 24.
    const int h = static_cast<int>(1.2 * (height + descent + leading));
    grid->SetColLabelSize(h);
    grid->SetDefaultRowSize(h, false);
    grid->SetRowMinimalAcceptableHeight(h);
    grid->SetCellHighlightPenWidth(0);
    grid->SetCellHighlightROPenWidth(0);
    grid->EnableDragColMove(false);
    grid->EnableDragColSize(false);
    // The first stretch uses the width the sizer gave the grid; a grid outside a sizer waits for
    // its first size event.
    if (wxSizer* sizer = grid->GetContainingSizer()) {
        for (wxSizerItem* item : sizer->GetChildren()) {
            if (item->IsWindow() && item->GetWindow() == grid) {
                StretchColumn(item->GetSize().GetWidth(), false);
                break;
            }
        }
    }
}

void Base::StretchColumn(int width, bool setAsMin) {
    // A repeated width returns at once; -1 reuses the remembered width without replacing it.
    if (width == rememberedWidth_) return;
    if (width == -1)
        width = rememberedWidth_;
    else
        rememberedWidth_ = width;
    wxGrid* grid = GetView();
    if (grid == nullptr) return;
    grid->AutoSizeColumns(setAsMin);
    const int stretch = GetStretchColumn();
    if (stretch == -1) return;
    const int n = grid->GetNumberCols();
    int others = 0;
    for (int i = 0; i < n; ++i)
        if (i != stretch) others += grid->GetColSize(i);
    int lines = 0;
    // The pens on both sides of each column, plus the last column's pen once more. Three columns
    // with pen 1 give 1, 2 and 2, plus 1, which is 6.
    for (int i = 0; i < n; ++i) lines += std::max(PenWidth(grid, i - 1) + PenWidth(grid, i), 0);
    if (n > 0) lines += std::max(PenWidth(grid, n - 1), 0);
    int unit = 1;
    grid->GetScrollPixelsPerUnit(&unit, nullptr);
    int w = width;
    // Rounded up to whole scroll units: a width of 403 with 10-pixel units becomes 410.
    if (unit > 1) w = (width + unit - 1) / unit * unit;
    const int size = w - 2 * grid->GetScrollThumb(wxVERTICAL) - 2 - lines - others;
    // The grid keeps a column at least its minimal width (and refuses negative sizes).
    if (size >= grid->GetColMinimalAcceptableWidth()) grid->SetColSize(stretch, size);
}

}  // namespace GridTable
}  // namespace Orvane
