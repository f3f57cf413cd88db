// The application shell's reusable base: identity and version, the command line, files
// handed over for later (command line, a second instance), deferred work on idle, window
// geometry and the preferences. It knows nothing of PDF files or configurations; the
// concrete application (app/PDFKompax5App) adds those.
#pragma once

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>

class wxCmdLineParser;
class wxConfigBase;
class wxTopLevelWindow;
class wxWindow;

class wxOrvaneAppBase : public wxApp {
public:
    // The program-wide preferences: kept in the toolkit's configuration store (a
    // wxFileConfig file under the XDG config folder), read once when built, written (and
    // flushed to disk) by each setter that changes a value.
    class Prefs {
    public:
        // Takes the process-wide store, making the file store when there is none yet.
        Prefs();
        virtual ~Prefs();
        Prefs(const Prefs&) = delete;
        Prefs& operator=(const Prefs&) = delete;

        // Each answers true when the member now holds the value asked for; a store that
        // refuses the write (or cannot flush it to disk) answers false, old value kept.
        [[nodiscard]] bool SetShowDebug(bool value);
        [[nodiscard]] bool SetCheckForUpdates(bool value);
        [[nodiscard]] bool SetDaysBetweenChecks(std::int32_t value);
        [[nodiscard]] bool SetSkippedVersion(const wxString& value);
        [[nodiscard]] bool SetLastCheckToday();
        // Refuses (answers false) a text that is not empty and not an http:// address.
        [[nodiscard]] bool SetBaseUrl(const wxString& value);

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
        [[nodiscard]] bool WriteLong(const wxString& key, long value);
        [[nodiscard]] bool WriteText(const wxString& key, const wxString& value);
        long ReadLong(const wxString& key, long fallback) const;
        wxString ReadText(const wxString& key, const wxString& fallback) const;
        // Reads a key, else its legacy key (moved to the new key when present).
        long ReadLongMoving(const wxString& key, const wxString& legacy, long fallback);
        wxString ReadTextMoving(const wxString& key, const wxString& legacy,
                                const wxString& fallback);
    };

    wxOrvaneAppBase();
    ~wxOrvaneAppBase() override;

    // The running application object when it is one of ours, else null.
    static wxOrvaneAppBase* Get();

    // Start-up: the toolkit's own (command line), whether an update check is due, the
    // single-instance hand-over; false ends the process before the event loop.
    bool OnInit() override;
    int OnRun() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // Deferred work, at most one step per idle event: a due update check, else the
    // pending files (not while a modal dialog is open), else start-up is complete.
    bool ProcessIdle() override;

    virtual void AddCmdLineOptions(wxCmdLineParser& parser);
    // Files to hand to the main window on a later idle event; an empty list raises the
    // top window instead. Always true.
    virtual bool OpenFiles(const wxArrayString& files);
    virtual bool CanOfferUpdate();
    // Hands the pending files over (the concrete application knows to whom).
    virtual void ProcessPendingFiles() = 0;
    virtual Prefs* GetPrefs() = 0;

    // Update checks. The update-check service fills these in; until then no check runs.
    virtual bool CheckForUpdates(wxWindow* parent, bool interactive);
    virtual bool IsCheckingForUpdates() const;
    // Whether an update check can run at all: a base URL is set ("Check for &updates"
    // is disabled otherwise).
    virtual bool CanCheckForUpdates();

    // Crash reports: the report of the current context (0; an exception left the event
    // loop) or of a fault (1). The crash-report service fills this in.
    virtual void ReportCrash(int context);

    // Puts a top-level window under the process-wide window tracker; false when the
    // window is not a top-level window.
    bool TrackWindow(const wxString& name, wxWindow* window);

    // "4.5" and the like: parts >= 1 gives exactly that many numbers (major, minor,
    // release, build); parts <= 0 gives at least -parts numbers, more when they are not 0
    // (the build only for parts <= -4).
    wxString GetVersionString(int parts) const;
    void SetVersion(int major, int minor, int release);
    // Keeps the text; its leading number becomes the build number (after a ':' when the
    // text reads "N:M"); a text with other characters is warned about.
    void SetBuildNumber(const wxString& text);
    const wxString& GetBuildText() const { return buildText_; }
    int GetBuildNumber() const { return buildNumber_; }

    bool IsStartupComplete() const { return startupComplete_; }
    bool IsStartupRefused() const { return startupRefused_; }
    bool IsUpdateDue() const { return updateDue_; }
    const wxArrayString& GetPendingFiles() const { return pendingFiles_; }

protected:
    // A copy of the pending files, the list emptied.
    wxArrayString TakePendingFiles();
    // True while a top-level dialog is shown modally.
    static bool ModalDialogOpen();
    void RefuseStartup() { startupRefused_ = true; }

    // Whether this process may go on as the only instance. The single-instance service
    // fills this in (hand-over to a running copy); until then every start goes on.
    virtual bool RunSingleInstanceHandOver();
    // Turns on the handling of fatal faults on the GUI thread; false refuses start-up.
    // The crash-report service fills this in; until then nothing is installed.
    virtual bool EnableFatalExceptionHandling();

    bool offerUpdateChecks_ = true;
    bool singleInstance_ = true;

private:
    wxArrayString pendingFiles_;
    int major_ = 0;
    int minor_ = 0;
    int release_ = 0;
    wxString buildText_;
    int buildNumber_ = 0;
    bool updateDue_ = false;
    bool startupRefused_ = false;
    bool startupComplete_ = false;
};

// The application over its preferences class: makes and owns the preferences object.
template <typename P>
class wxOrvaneApp : public wxOrvaneAppBase {
public:
    bool OnInit() override {
        prefs_ = std::make_shared<P>();
        return wxOrvaneAppBase::OnInit();
    }
    Prefs* GetPrefs() override { return prefs_.get(); }
    P* GetAppPrefs() { return prefs_.get(); }

protected:
    std::shared_ptr<P> prefs_;
};
