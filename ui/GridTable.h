// The layer between a row model and a wxGrid: cells answered by column id instead of
// position, a column that takes the spare width, rows sized from the grid's font, and
// changes from other threads carried to the GUI thread as events.
#pragma once

#include <wx/event.h>
#include <wx/grid.h>
#include <wx/string.h>

#include <boost/any.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "common/RString.h"

namespace Orvane {
namespace GridTable {

class Base;

// The event type of a posted change (made during static initialisation).
extern const wxEventType ChangeEventType;

// Carries one change to the GUI thread; a clone copies the change with it.
class Event : public wxEvent {
public:
    Event(int id, const boost::any& change, unsigned generation = 0)
        : wxEvent(id, ChangeEventType), change_(change), generation_(generation) {}
    wxEvent* Clone() const override { return new Event(*this); }
    const boost::any& GetChange() const { return change_; }
    // The attachment of the table the change was posted under.
    unsigned GetGeneration() const { return generation_; }

private:
    boost::any change_;
    unsigned generation_;
};

// Handles the size events of the table's grid and the changes posted for it (queued here,
// dispatched on the GUI thread while the table has a grid).
class EventHandler : public wxEvtHandler {
public:
    explicit EventHandler(Base* table);
    void Connect(wxGrid* grid);
    void Disconnect(wxGrid* grid);

private:
    void OnSize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnChangeEvent(Event& event);
    Base* table_;
};

class Base : public wxGridTableBase {
public:
    Base();
    ~Base() override;

    // Attaches the table to a grid (null detaches). GUI thread.
    void SetView(wxGrid* grid) override;
    virtual void Clear() override = 0;
    // Applies one posted change (GUI thread). Default: nothing.
    virtual void OnChange(const boost::any& change);
    virtual int GetStretchColumn() = 0;
    virtual bool AddColumn(int position, int id, bool interned) = 0;
    virtual int ColumnOf(int id) = 0;
    virtual int ColumnIdAt(int position) = 0;

    // Any thread: queues the change for OnChange on the GUI thread; false (dropped) without
    // a grid. The view is read and the event queued under one lock that detaching takes
    // too; detaching drops what is still queued.
    bool PostChange(const boost::any& change);

    // Auto-sizes the columns and widens the stretch column to fill the width; -1 is the
    // width given last. The same width twice does nothing the second time.
    void StretchColumn(int width, bool setAsMin);

    // Counts the table's attachments; a change posted under an earlier one is dropped.
    unsigned ViewGeneration();

private:
    unsigned generation_ = 0;
    int rememberedWidth_ = 0;
    std::shared_ptr<EventHandler> handler_;
    std::mutex viewLock_;
};

template <typename Columns>
class Table : public Base {
public:
    int GetNumberCols() override { return static_cast<int>(columns_.size()); }

    bool IsEmptyCell(int row, int col) override {
        const int id = ColumnIdAt(col);
        if (interned_.count(col) != 0)
            return GetInternedText(row, static_cast<Columns>(id)).IsEmpty();
        return GetText(row, static_cast<Columns>(id)).empty();
    }

    wxString GetValue(int row, int col) override;
    void SetValue(int, int, const wxString&) override {}  // every cell is read-only
    wxString GetColLabelValue(int col) override {
        return GetLabel(static_cast<Columns>(ColumnIdAt(col)));
    }

    int GetStretchColumn() override { return ColumnOf(static_cast<int>(stretchColumn)); }

    bool AddColumn(int position, int id, bool interned) override {
        const auto found = columns_.find(static_cast<Columns>(id));
        if (found != columns_.end()) return false;
        columns_.emplace(static_cast<Columns>(id), position);
        if (interned) interned_.insert(position);
        return true;
    }
    int ColumnOf(int id) override {
        if (id == -1) return -1;
        const auto found = columns_.find(static_cast<Columns>(id));
        return found == columns_.end() ? -1 : found->second;
    }
    int ColumnIdAt(int position) override {
        for (const auto& entry : columns_)
            if (entry.second == position) return static_cast<int>(entry.first);
        return -1;
    }

    virtual wxString GetText(int row, Columns id) = 0;
    virtual wxString GetLabel(Columns id) = 0;
    virtual const RString& GetInternedText(int row, Columns id) = 0;

protected:
    Columns stretchColumn = static_cast<Columns>(-1);

private:
    std::map<Columns, int> columns_;
    std::set<int> interned_;
};

// The cached wxString of an interned text, kept for the life of the process.
const wxString& ToWxString(const RString& text);

template <typename Columns>
wxString Table<Columns>::GetValue(int row, int col) {
    const int id = ColumnIdAt(col);
    if (interned_.count(col) != 0)
        return ToWxString(GetInternedText(row, static_cast<Columns>(id)));
    return GetText(row, static_cast<Columns>(id));
}

}  // namespace GridTable
}  // namespace Orvane
