// The application's single-instance hand-over and its clean termination on signals.
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/ChannelFolder.h"
#include "app/CommandLine.h"
#include "app/PDFKompax5App.h"
#include "app/SingleInstance.h"
#include "app/Termination.h"
#include "jobs/Manager.h"
#include "ui/MainFrame.h"

namespace {

bool gHandedOver = false;

// How long termination keeps ending modal dialogs that are still unwinding (or that a
// cancelled dialog opened in its place) before it closes the main window regardless.
constexpr std::chrono::seconds kDialogsLimit(3);

}  // namespace

bool PDFKompax5App::EndedByHandOver() {
    return gHandedOver;
}

bool PDFKompax5App::RunSingleInstanceHandOver() {
    using Orvane::Instance::SingleInstance;
    // Started again in the same process (window tests do): the channel is ours already.
    if (instance_) return true;
    // The files of the command line, as given: the program's options were answered before
    // the toolkit started, and the toolkit has taken its own out.
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) given.push_back(argv[i].utf8_string());
    const std::vector<std::string> arguments = Orvane::ReadCommandLine(given).files;
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();

    auto instance = std::make_shared<SingleInstance>();
    const SingleInstance::Role role =
        instance->Start(Orvane::Instance::ChannelFolderPath(), arguments, cwd,
                        [this](const std::vector<std::string>& files) {
                            wxArrayString list;
                            for (const std::string& file : files) {
                                const wxString name = wxString::FromUTF8(file);
                                if (!name.empty()) list.Add(name);
                            }
                            return OpenFiles(list);
                        });
    if (role != SingleInstance::Role::HandedOver) {
        // From here on a termination signal is noted and handled once the event loop runs.
        Orvane::OpenModalDialogs::Get();
        const bool installed = Orvane::InstallTerminationHandler([](int signal) {
            if (PDFKompax5App* app = PDFKompax5App::Get()) app->Terminate(signal);
        });
        if (!installed)
            std::fprintf(stderr,
                         "PDF Kompax: the toolkit refused a termination signal's "
                         "handler: that signal ends the program without closing it\n");
    }
    switch (role) {
        case SingleInstance::Role::First:
            instance_ = std::move(instance);
            return true;
        case SingleInstance::Role::HandedOver:
            gHandedOver = true;
            return false;
        case SingleInstance::Role::Alone:
            std::fprintf(stderr, "PDF Kompax: runs alone, without handing over files: %s\n",
                         instance->Why().c_str());
            return true;
    }
    return true;
}

void PDFKompax5App::Terminate(int /*signal*/) {
    if (terminating_) return;
    terminating_ = true;
    terminationDeadline_ = std::chrono::steady_clock::now() + kDialogsLimit;
    Orvane::OpenModalDialogs::Get().EndAll();
    CallAfter([this] { FinishTermination(); });
}

void PDFKompax5App::FinishTermination() {
    // Ended dialogs leave their loops first; one that a cancelled dialog opened in its
    // place is ended too.
    Orvane::OpenModalDialogs& dialogs = Orvane::OpenModalDialogs::Get();
    if (dialogs.Any() && std::chrono::steady_clock::now() < terminationDeadline_) {
        dialogs.EndAll();
        CallAfter([this] { FinishTermination(); });
        return;
    }
    // As the main window's close without the question: the queue stops, running jobs are
    // cancelled and waited for (bounded), the window goes.
    if (mainFrame_ != nullptr)
        mainFrame_->Close(true);
    else
        Orvane::Queue::Manager::Instance()->Shutdown();
    for (wxWindow* window : wxTopLevelWindows)
        if (!window->IsBeingDeleted()) window->Destroy();
    ExitMainLoop();
}
