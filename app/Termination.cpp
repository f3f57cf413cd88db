#include "app/Termination.h"

#include <dlfcn.h>
#include <signal.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>

namespace Orvane {

namespace {

// A native GTK dialog (gtk_dialog_run inside ShowModal) is ended with a response; the
// functions are looked up in the GTK library the toolkit has loaded, so building needs no
// GTK headers.
using GType = unsigned long;
using DialogResponse = void (*)(void* dialog, int response);
using DialogType = GType (*)();
using InstanceIsA = int (*)(void* instance, GType type);
constexpr int kGtkResponseCancel = -6;

bool EndNativeDialog(wxDialog* dialog) {
    static const auto response =
        reinterpret_cast<DialogResponse>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    static const auto dialogType =
        reinterpret_cast<DialogType>(::dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    static const auto isA =
        reinterpret_cast<InstanceIsA>(::dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    void* widget = dialog->GetHandle();
    if (response == nullptr || dialogType == nullptr || isA == nullptr || widget == nullptr)
        return false;
    if (!isA(widget, dialogType())) return false;
    response(widget, kGtkResponseCancel);
    return true;
}

}  // namespace

class OpenModalDialogs::Hook : public wxModalDialogHook {
public:
    Hook() { Register(); }
    std::vector<wxDialog*> open;

protected:
    int Enter(wxDialog* dialog) override {
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        const auto found = std::find(open.rbegin(), open.rend(), dialog);
        if (found != open.rend()) open.erase(std::next(found).base());
    }
};

OpenModalDialogs::OpenModalDialogs() : hook_(new Hook) {}

OpenModalDialogs& OpenModalDialogs::Get() {
    // Made before the first dialog opens (at start-up) and kept for the process: the
    // toolkit's hook list holds it until then.
    static OpenModalDialogs* dialogs = new OpenModalDialogs;
    return *dialogs;
}

bool OpenModalDialogs::Any() const {
    return !hook_->open.empty();
}

void OpenModalDialogs::EndAll() {
    const std::vector<wxDialog*> open = hook_->open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        wxDialog* dialog = *it;
        if (EndNativeDialog(dialog)) continue;
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    }
}

bool InstallTerminationHandler(TerminationHandler handler) {
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ok = wxTheApp->SetSignalHandler(signal, handler) && ok;
    return ok;
}

}  // namespace Orvane
