// Shared by the window-layer tests: a scratch folder, file helpers, the display flag.
#pragma once

#include <unistd.h>

#include <wx/app.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kompax_test {

extern bool g_haveDisplay;

#define KOMPAX_NEED_DISPLAY()                                                        \
    do {                                                                             \
        if (!kompax_test::g_haveDisplay) GTEST_SKIP() << "no display (set DISPLAY)"; \
    } while (0)

// A fresh folder per test process, removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() /
                ("kompax-ui-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Handles every pending event of the application (no waiting).
inline void ProcessPending() {
    if (wxTheApp == nullptr) return;
    for (int round = 0; round < 10; ++round) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
    }
}

}  // namespace kompax_test
