// Shared by the intake and queue-window tests: waits on conditions with a deadline (pumping
// the toolkit's events meanwhile), PDF fixtures from the sample generator and qpdf, a PDF job
// that holds still mid-run, and screenshots kept in the build tree.
#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "UiTestSupport.h"
#include "jobs/PDFKompaxJob.h"
#include "tests/engine/EtsTestPdf.h"

namespace kompax_test {

namespace fs = std::filesystem;

// Pumps the toolkit's events until the condition holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Without a running event loop the toolkit's signal pipe is not watched: look at the
        // signals (a child process that ended) here.
        if (wxTheApp != nullptr) wxTheApp->CheckSignal();
        ProcessPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (wxTheApp != nullptr) wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs a program from an argument vector; its exit status (-1 when it could not run).
inline int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The project's sample document (three pages with images and dead weight).
inline bool MakeSamplePdf(const fs::path& path) {
    return RunProgram({"python3",
                       std::string(KOMPAX_SOURCE_DIR) + "/resources/samples/make-sample.py",
                       path.string()}) == 0 &&
           fs::exists(path);
}

// A one-page document with XMP metadata for the engine to drop.
inline void WriteSmallPdf(const fs::path& path) {
    EtsTestPdf pdf;
    std::string xmp(3000, ' ');
    xmp.replace(0, 30, "<?xpacket begin='' id='W5M0'?>");
    pdf.Add("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    pdf.AddStream("<< /Type /Metadata /Subtype /XML >>", xmp);
    pdf.AddStream("<< >>", "0 0 1 rg 10 10 100 100 re f");
    WriteAll(path, pdf.Bytes());
}

// qpdf's 128-bit encryption with the two passwords (full permissions).
inline bool EncryptPdf(const fs::path& in, const fs::path& out, const std::string& user,
                       const std::string& owner) {
    return RunProgram({"qpdf", "--allow-weak-crypto", "--encrypt", user, owner, "128", "--",
                       in.string(), out.string()}) == 0 &&
           fs::exists(out);
}

// A PDF job that reports half its work and then holds still until released, so a test sees
// it running with a bar.
class HeldPdfJob : public Orvane::PDFKompaxJob {
public:
    using Orvane::PDFKompaxJob::PDFKompaxJob;
    ~HeldPdfJob() override { StopReporting(); }

    int Run() override {
        SetFraction(Orvane::Progress::Fraction(0.5));
        {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            condition_.notify_all();
            // A cancel request does not know this condition: look at it now and then.
            while (!released_ && !ShouldCancel())
                condition_.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (ShouldCancel()) return Orvane::Queue::Job::kCanceled;
        return Orvane::PDFKompaxJob::Run();
    }
    bool Started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        condition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool started_ = false;
    bool released_ = false;
};

// The window as it shows on the screen, kept as a PNG in the build tree.
inline bool KeepScreenshot(wxWindow* window, const std::string& name) {
    window->Raise();
    window->Refresh();
    window->Update();
    for (int round = 0; round < 20; ++round) wxTheApp->Yield(true);
    const wxRect rect = window->GetScreenRect();
    wxBitmap shot(rect.width, rect.height);
    {
        wxMemoryDC memory(shot);
        wxScreenDC screen;
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const fs::path kept = fs::path(KOMPAX_BINARY_DIR) / "tests" / "ui" / name;
    return shot.SaveFile(kept.string(), wxBITMAP_TYPE_PNG);
}

}  // namespace kompax_test
