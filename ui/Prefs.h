// The user's program-wide preferences: kept in the toolkit's configuration store (a
// wxFileConfig file under the XDG config folder), read once when built, written (and
// flushed to disk) by each setter that changes a value.
#pragma once

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

class wxConfigBase;

// The application shell. Only its preferences live here so far.
class wxOrvaneAppBase : public wxApp {
public:
    class Prefs {
    public:
        // Takes the process-wide store, making the file store when there is none yet.
        Prefs();
        virtual ~Prefs();
        Prefs(const Prefs&) = delete;
        Prefs& operator=(const Prefs&) = delete;

        // Each answers true when the member now holds the value asked for; a store that
        // refuses the write (or cannot flush it to disk) answers false, old value kept.
        bool SetShowDebug(bool value);
        bool SetCheckForUpdates(bool value);
        bool SetDaysBetweenChecks(std::int32_t value);
        bool SetSkippedVersion(const wxString& value);
        bool SetLastCheckToday();
        // Refuses (answers false) a text that is not empty and not an http:// address.
        bool SetBaseUrl(const wxString& value);

        // The file store used when the process has none: "PDF Kompax/PDF Kompax.conf" in
        // $XDG_CONFIG_HOME (or ~/.config).
        static wxString DefaultStorePath();

        wxConfigBase* store = nullptr;
        bool showDebug = false;
        bool checkForUpdates = true;
        std::int32_t daysBetweenChecks = 7;
        wxDateTime lastCheck;
        wxString skippedVersion;
        // "base_url": the maker's web server; empty (the default) means no network use. A
        // stored text that is not an http:// address reads as empty.
        wxString baseUrl;

    protected:
        // Store helpers: each write is flushed at once; a failed flush undoes the entry.
        bool WriteLong(const wxString& key, long value);
        bool WriteText(const wxString& key, const wxString& value);
        long ReadLong(const wxString& key, long fallback) const;
        wxString ReadText(const wxString& key, const wxString& fallback) const;
        // Reads a key, else its legacy key (moved to the new key when present).
        long ReadLongMoving(const wxString& key, const wxString& legacy, long fallback);
        wxString ReadTextMoving(const wxString& key, const wxString& legacy,
                                const wxString& fallback);
    };
};

class KompaxPrefs : public wxOrvaneAppBase::Prefs {
public:
    KompaxPrefs();
    ~KompaxPrefs() override;

    bool SetDefaultConfig(const wxString& value);
    bool SetDumpOptions(bool value);
    bool SetSkipEncrypted(bool value);
    bool SetLastOutputDir(const wxString& value);

    wxString defaultConfig;
    bool dumpOptions = false;
    bool skipEncrypted = false;
    wxString lastOutputDir;
};

// The date the update check counts from when none is stored: 4 February 1969, 00:00.
wxDateTime KompaxNeverCheckedDate();
// "%Y-%m-%d" without the locale; and its reverse (an invalid date for anything else).
wxString KompaxFormatDay(const wxDateTime& day);
wxDateTime KompaxParseDay(const wxString& text);
