#include "ui/ModalFront.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

namespace Orvane {

namespace {

// The modal dialogs shown now, innermost last (native ones, message boxes and file choosers,
// are not among the toolkit's top-level windows: the hook sees them all).
class ModalFrontKeeper : public wxModalDialogHook, public wxEventFilter {
public:
    ModalFrontKeeper() {
        Register();
        wxEvtHandler::AddFilter(this);
    }

    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_ACTIVATE || wxTheApp == nullptr) return Event_Skip;
        if (!static_cast<wxActivateEvent&>(event).GetActive()) return Event_Skip;
        Prune();
        if (shown_.empty()) return Event_Skip;
        // The innermost dialog is the one that takes the input: an outer one (the wizard
        // under its message) goes behind it as any other window.
        wxWeakRef<wxDialog> dialog(shown_.back().get());
        auto* activated = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (activated == nullptr || activated == dialog.get()) return Event_Skip;
        // After the window manager is done with the click that activated the other window.
        wxTheApp->CallAfter([this, dialog] {
            if (dialog && IsShownModal(dialog.get())) dialog->Raise();
        });
        return Event_Skip;
    }

protected:
    int Enter(wxDialog* dialog) override {
        Prune();
        shown_.emplace_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                    [dialog](const wxWeakRef<wxDialog>& shown) {
                                        return !shown || shown.get() == dialog;
                                    }),
                     shown_.end());
    }

private:
    // A dialog destroyed without its exit (another hook answered for it) is forgotten.
    void Prune() {
        shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                    [](const wxWeakRef<wxDialog>& shown) { return !shown; }),
                     shown_.end());
    }
    bool IsShownModal(const wxWindow* window) const {
        return std::any_of(
            shown_.begin(), shown_.end(),
            [window](const wxWeakRef<wxDialog>& shown) { return shown.get() == window; });
    }

    std::vector<wxWeakRef<wxDialog>> shown_;
};

}  // namespace

void KeepModalDialogsInFront() {
    // Never destroyed: the toolkit may show a dialog until the very end.
    static ModalFrontKeeper* const keeper = new ModalFrontKeeper();
    (void)keeper;
}

wxWindow* FrontWindow(wxWindow* fallback) {
    wxWindow* active = wxGetActiveWindow();
    wxWindow* top = active != nullptr ? wxGetTopLevelParent(active) : nullptr;
    if (top != nullptr && top->IsShown() && !top->IsBeingDeleted()) return top;
    return fallback;
}

}  // namespace Orvane
