// The user's program-wide preferences: kept in the toolkit's configuration store (a
// wxFileConfig file under the XDG config folder), read once when built, written (and
// flushed to disk) by each setter that changes a value.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

// The base's own preferences (wxOrvaneAppBase::Prefs) are declared with the base.
#include "ui/OrvaneApp.h"

class KompaxPrefs : public wxOrvaneAppBase::Prefs {
public:
    KompaxPrefs();
    ~KompaxPrefs() override;

    [[nodiscard]] bool SetDefaultConfig(const wxString& value);
    [[nodiscard]] bool SetDumpOptions(bool value);
    [[nodiscard]] bool SetSkipEncrypted(bool value);
    [[nodiscard]] bool SetLastOutputDir(const wxString& value);

    wxString defaultConfig;
    bool dumpOptions = false;
    bool skipEncrypted = false;
    wxString lastOutputDir;
};

// The process-wide configuration store, made as the file store of
// wxOrvaneAppBase::Prefs::DefaultStorePath when the process has none yet.
wxConfigBase* KompaxPreferenceStore();

// The date the update check counts from when none is stored: 4 February 1969, 00:00.
wxDateTime KompaxNeverCheckedDate();
// "%Y-%m-%d" without the locale; and its reverse (an invalid date for anything else).
wxString KompaxFormatDay(const wxDateTime& day);
wxDateTime KompaxParseDay(const wxString& text);
