// What the configuration wizard needs from the layers above it: the configuration list's
// name checks and the last output folder of the preferences. The main window fills these
// in; a wizard without them accepts every name and seeds no folder but the working one.
#pragma once

#include <functional>

#include <wx/string.h>

namespace Orvane {

// The configuration list's name rules (the list's table implements this).
class ConfigNameRules {
public:
    virtual ~ConfigNameRules() = default;
    // Usable as a file name.
    virtual bool IsValidName(const wxString& name) const = 0;
    // No configuration of the list has the name (compared without case).
    virtual bool IsNameUnused(const wxString& name) const = 0;
};

struct WizardServices {
    const ConfigNameRules* names = nullptr;
    std::function<wxString()> getLastOutputDir;
    std::function<void(const wxString&)> setLastOutputDir;
};

}  // namespace Orvane
