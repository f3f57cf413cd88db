#include "ui/WindowTracker.h"

#include <wx/confbase.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ui/Prefs.h"

namespace {

const char kKeyPrefix[] = "windows/";

// Distance between a point and a rectangle (0 inside), for the nearest display.
long long DistanceSquared(const wxRect& area, const wxPoint& point) {
    const long long dx = point.x < area.x                 ? area.x - point.x
                         : point.x >= area.x + area.width ? point.x - (area.x + area.width - 1)
                                                          : 0;
    const long long dy = point.y < area.y                  ? area.y - point.y
                         : point.y >= area.y + area.height ? point.y - (area.y + area.height - 1)
                                                           : 0;
    return dx * dx + dy * dy;
}

int Clamp(long long value, long long low, long long high) {
    if (high < low) high = low;
    return static_cast<int>(std::min(std::max(value, low), high));
}

// Where the window manager's frame of a shown window stands on the screen. The toolkit's
// own idea of a top-level window's position comes from configure notices, some of which
// give the position of the window inside the frame: the frame is asked for directly, through
// GDK (looked up at run time: the toolkit has already loaded it). False when that cannot be
// had; the toolkit's position is used then.
bool FramePosition(wxTopLevelWindow* top, wxPoint& out) {
#ifdef __WXGTK__
    struct Rectangle {
        int x, y, width, height;
    };
    using GetWindow = void* (*)(void*);
    using GetFrameExtents = void (*)(void*, Rectangle*);
    static const auto getWindow =
        reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto getFrameExtents =
        reinterpret_cast<GetFrameExtents>(dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents"));
    if (getWindow == nullptr || getFrameExtents == nullptr) return false;
    void* widget = top->GetHandle();
    void* window = widget != nullptr ? getWindow(widget) : nullptr;
    if (window == nullptr) return false;
    Rectangle frame{0, 0, 0, 0};
    getFrameExtents(window, &frame);
    if (frame.width <= 0 || frame.height <= 0) return false;
    out = wxPoint(frame.x, frame.y);
    return true;
#else
    (void)top;
    (void)out;
    return false;
#endif
}

}  // namespace

WindowTracker& WindowTracker::Get() {
    static WindowTracker tracker;
    return tracker;
}

WindowTracker::WindowTracker() = default;
WindowTracker::~WindowTracker() = default;

bool WindowTracker::ParseGeometry(const wxString& text, bool legacy, Geometry& out) {
    const std::string bytes = text.utf8_string();
    int x = 0, y = 0, width = 0, height = 0, maximised = 0;
    char rest = 0;
    const char* form = legacy ? "%d,%d,%d,%d,%d%c" : "%d,%d %dx%d %d%c";
    if (std::sscanf(bytes.c_str(), form, &x, &y, &width, &height, &maximised, &rest) != 5)
        return false;
    if (width <= 0 || height <= 0) return false;
    out.x = x;
    out.y = y;
    out.width = width;
    out.height = height;
    out.maximised = maximised != 0;
    return true;
}

wxString WindowTracker::FormatGeometry(const Geometry& g) {
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d %dx%d %d", g.x, g.y, g.width, g.height,
                  g.maximised ? 1 : 0);
    return wxString::FromAscii(text);
}

wxRect WindowTracker::FitToDisplay(const wxRect& rect) {
    const unsigned count = wxDisplay::GetCount();
    if (count == 0) return rect;
    const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
    int index = wxDisplay::GetFromPoint(centre);
    if (index == wxNOT_FOUND) {
        long long best = LLONG_MAX;
        for (unsigned i = 0; i < count; ++i) {
            const long long d = DistanceSquared(wxDisplay(i).GetClientArea(), centre);
            if (d < best) {
                best = d;
                index = static_cast<int>(i);
            }
        }
    }
    const wxRect area = wxDisplay(static_cast<unsigned>(std::max(index, 0))).GetClientArea();
    if (area.width <= 0 || area.height <= 0) return rect;
    wxRect fitted;
    fitted.width = std::min(rect.width, area.width);
    fitted.height = std::min(rect.height, area.height);
    fitted.x = Clamp(rect.x, area.x, static_cast<long long>(area.x) + area.width - fitted.width);
    fitted.y = Clamp(rect.y, area.y, static_cast<long long>(area.y) + area.height - fitted.height);
    return fitted;
}

bool WindowTracker::Track(const wxString& name, wxWindow* window, const wxString& legacyKey) {
    if (window == nullptr) return false;
    if (entries_.count(window) != 0) return true;
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (top == nullptr) return false;

    Entry entry;
    entry.name = name;
    entry.live = true;
    entry.geometry.maximised = top->IsMaximized();
    if (!top->IsMaximized() && !top->IsIconized()) {
        const wxRect rect = top->GetRect();
        entry.geometry.x = rect.x;
        entry.geometry.y = rect.y;
        entry.geometry.width = rect.width;
        entry.geometry.height = rect.height;
    }

    wxConfigBase* store = KompaxPreferenceStore();
    wxString text;
    bool legacy = false;
    bool found = store != nullptr && store->Read(kKeyPrefix + name, &text);
    if (!found && !legacyKey.empty() && store != nullptr) {
        found = store->Read(legacyKey, &text);
        legacy = found;
    }
    Geometry stored;
    if (found && ParseGeometry(text, legacy, stored)) {
        entry.geometry = stored;
        entry.live = false;
    }
    entries_.emplace(window, entry);

    if (!entry.live) window->Bind(wxEVT_SHOW, &WindowTracker::OnShow, this);
    window->Bind(wxEVT_SIZE, &WindowTracker::OnSizeOrMove, this);
    window->Bind(wxEVT_MOVE, &WindowTracker::OnSizeOrMove, this);
    window->Bind(wxEVT_CLOSE_WINDOW, &WindowTracker::OnClose, this);
    window->Bind(wxEVT_DESTROY, &WindowTracker::OnDestroy, this);
    return true;
}

void WindowTracker::OnShow(wxShowEvent& event) {
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    const auto it = entries_.find(window);
    if (window == nullptr || it == entries_.end() || !event.IsShown()) return;
    window->Unbind(wxEVT_SHOW, &WindowTracker::OnShow, this);
    Entry& entry = it->second;
    const Geometry g = entry.geometry;
    const wxRect fitted = FitToDisplay(wxRect(g.x, g.y, g.width, g.height));
    window->Move(fitted.x, fitted.y);
    window->SetSize(fitted.width, fitted.height);
    window->Maximize(g.maximised);
    entry.geometry.x = fitted.x;
    entry.geometry.y = fitted.y;
    entry.geometry.width = fitted.width;
    entry.geometry.height = fitted.height;
    entry.live = true;
}

void WindowTracker::Follow(wxWindow* window, Entry& entry) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    // Only a window on the screen is followed. While it is hidden (also on its way out
    // when it closes) it has no frame: the toolkit then reports its rectangle without the
    // window manager's decorations, and keeping that would make the window creep and
    // shrink by their size each time it is shown again.
    if (top == nullptr || !entry.live || !top->IsShown()) return;
    entry.geometry.maximised = top->IsMaximized();
    if (top->IsMaximized() || top->IsIconized()) return;
    wxRect rect = top->GetRect();
    if (rect.width <= 0 || rect.height <= 0) return;
    wxPoint frame;
    if (FramePosition(top, frame)) rect.SetPosition(frame);
    entry.geometry.x = rect.x;
    entry.geometry.y = rect.y;
    entry.geometry.width = rect.width;
    entry.geometry.height = rect.height;
}

void WindowTracker::OnSizeOrMove(wxEvent& event) {
    event.Skip();
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    const auto it = entries_.find(window);
    if (it == entries_.end()) return;
    Follow(window, it->second);
}

void WindowTracker::OnClose(wxCloseEvent& event) {
    event.Skip();
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    const auto it = entries_.find(window);
    if (it == entries_.end()) return;
    Follow(window, it->second);
    Write(it->second);
}

void WindowTracker::OnDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events of child windows come up through their parents: only the tracked
    // window's own counts. Its last followed geometry is written (the window itself is
    // half gone here) and the entry goes, so a window made later at the same address is
    // tracked afresh.
    const auto it = entries_.find(static_cast<const wxWindow*>(event.GetEventObject()));
    if (it == entries_.end() || event.GetEventObject() != event.GetWindow()) return;
    Write(it->second);
    entries_.erase(it);
}

void WindowTracker::Write(const Entry& entry) {
    if (entry.geometry.width <= 0 || entry.geometry.height <= 0) return;
    wxConfigBase* store = KompaxPreferenceStore();
    if (store == nullptr) return;
    wxLogNull quiet;
    store->Write(kKeyPrefix + entry.name, FormatGeometry(entry.geometry));
    store->Flush();
}
