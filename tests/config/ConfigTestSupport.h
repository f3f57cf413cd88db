// Shared by the configuration tests: a capture of the error log and a scratch folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/log.h>

#include "config/KompaxConfig.h"
#include "engine/options/EtsTagSet.h"

namespace kompax_test {

// Collects the messages of the toolkit's log while alive.
class LogCapture : public wxLog {
public:
    LogCapture() { previous_ = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }

    std::vector<std::string> errors;
    std::vector<std::string> debug;

    std::string Joined() const {
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        return all;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        const std::string text(msg.utf8_str().data());
        if (level == wxLOG_Error)
            errors.push_back(text);
        else if (level == wxLOG_Debug)
            debug.push_back(text);
    }

private:
    wxLog* previous_ = nullptr;
};

// A fresh folder per test process, removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() /
                ("kompax-config-" + name + "-" + std::to_string(::getpid()));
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

struct TagSetFree {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

inline Orvane::Quantity Dpi(double value) {
    return Orvane::Quantity(value,
                            Orvane::UnitPair(Orvane::Quantity::kPixel, Orvane::Quantity::kInch));
}

}  // namespace kompax_test
