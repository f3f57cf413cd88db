// Remembers where top-level windows were: each window handed over under a name gets its
// stored position, size and maximised state back at its first show (kept inside a
// display), is followed while it is shown in its normal state, and is written to the
// preferences store under "windows/<name>" when it closes and when it is destroyed. The
// position is that of the window manager's frame, as the toolkit places it.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <map>

class wxShowEvent;
class wxCloseEvent;
class wxWindow;
class wxWindowDestroyEvent;

class WindowTracker : public wxEvtHandler {
public:
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool maximised = false;
    };

    // The process's tracker.
    static WindowTracker& Get();

    // Starts tracking; a stored geometry waits for the window's first show. `legacyKey`,
    // when given, is read in the older "%d,%d,%d,%d,%d" form when "windows/<name>" is
    // absent. False when the window is not a top-level window.
    bool Track(const wxString& name, wxWindow* window, const wxString& legacyKey = wxString());
    bool IsTracked(const wxWindow* window) const { return entries_.count(window) != 0; }

    // "%d,%d %dx%d %d"; the legacy form is "%d,%d,%d,%d,%d". False (out untouched) unless
    // all five numbers are there and width and height are above 0.
    static bool ParseGeometry(const wxString& text, bool legacy, Geometry& out);
    static wxString FormatGeometry(const Geometry& geometry);
    // The rectangle moved, and shrunk when needed, into the client area of the display it
    // is on (or the nearest one), so that a window never opens out of reach.
    static wxRect FitToDisplay(const wxRect& rect);

    WindowTracker();
    ~WindowTracker() override;

private:
    struct Entry {
        wxString name;
        bool live = true;
        Geometry geometry;
    };

    void OnShow(wxShowEvent& event);
    void OnSizeOrMove(wxEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void Follow(wxWindow* window, Entry& entry);
    static void Write(const Entry& entry);

    std::map<const wxWindow*, Entry> entries_;
};
