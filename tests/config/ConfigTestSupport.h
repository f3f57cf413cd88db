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

#include "tests/support/ScratchFiles.h"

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

struct TagSetFree {
    void operator()(EtsTagSet* set) const { etsopt_free(set); }
};

inline Orvane::Quantity Dpi(double value) {
    return Orvane::Quantity(value,
                            Orvane::UnitPair(Orvane::Quantity::kPixel, Orvane::Quantity::kInch));
}

}  // namespace kompax_test
