/*
 * Keeps the program's preferences in one process-wide wxFileConfig, which is made on first need at
 * DefaultStorePath after creating its folders for the user alone. The base Prefs constructor and
 * the KompaxPrefs constructor read every value once into fields, moving the values of old flat
 * keys to the newer "updates/" keys. A setter returns true at once for an unchanged value;
 * otherwise it writes the entry, flushes the file, and only then updates the field. A failed flush
 * restores the entry in the store, so the fields, the store and the file agree. Dates are stored
 * as year-month-day text that does not depend on the locale.
 */
#include "ui/Prefs.h"

#include <sys/stat.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "ui/BaseUrl.h"

namespace {

// The keys ending in Legacy are old names that the Moving readers copy to the newer keys; all the
// other keys are read and written directly.
const char kShowDebug[] = "show_debug";
const char kCheck[] = "updates/check";
const char kCheckLegacy[] = "check_for_updates";
const char kDays[] = "updates/days_between_checks";
const char kDaysLegacy[] = "days_between_update_checks";
const char kLastCheck[] = "updates/last_check";
const char kLastCheckLegacy[] = "last_update_check";
const char kSkipped[] = "updates/skipped_version";
const char kSkippedLegacy[] = "skipped_update_version";
const char kBaseUrl[] = "base_url";
const char kDefaultConfig[] = "default_config";
const char kDumpOptions[] = "dump_options";
const char kSkipEncrypted[] = "skip_encrypted";
const char kLastOutputDir[] = "last_output_dir";

// Makes the folder and those above it that are missing, each the user's alone. A folder that
// another copy of the program makes at the same moment is no error: copies started together
// all make it on a first run. Answers why it failed, or an empty text.
std::string MakePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path made;
    // The path is rebuilt one component at a time, so every level is tried in turn. Levels that
    // already exist, such as "/" or the home folder, fail mkdir harmlessly and pass the directory
    // test below.
    for (const std::filesystem::path& part : folder) {
        // A trailing separator yields an empty last component, which adds nothing to the path.
        if (part.empty()) continue;
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0) continue;
        // errno is saved here because the stat below may overwrite it, so the message names
        // mkdir's own failure.
        const int error = errno;
        struct stat info {};
        // An existing directory counts as success, whether it was already there or another process
        // just made it; 0700 applies only to folders made here. A file with that name fails.
        if (::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return made.string() + ": " + std::strerror(error);
    }
    return std::string();
}

}  // namespace

wxConfigBase* KompaxPreferenceStore() {
    // Passing false asks only for an existing store and never has the toolkit create its default
    // one.
    wxConfigBase* store = wxConfigBase::Get(false);
    if (store != nullptr) return store;
    const wxString path = wxOrvaneAppBase::Prefs::DefaultStorePath();
    const wxString folder = wxFileName(path).GetPath();
    const std::string failed = MakePrivateFolder(folder.utf8_string());
    // The failure is only logged, and the file store is made anyway, so later flushes fail and are
    // reported through the setters' false results.
    if (!failed.empty())
        wxLogError("Directory '%s' couldn't be created (%s)", folder, wxString::FromUTF8(failed));
    store = new wxFileConfig("PDF Kompax", "Orvane", path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    wxConfigBase::Set(store);
    return store;
}

namespace {

// A long read from the file can exceed 32 bits. Out-of-range values saturate instead of wrapping,
// so 3000000000 becomes 2147483647.
std::int32_t ClampInt32(long value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Flushes the store; on failure puts the entry back as it was (absent or old text).
bool FlushOrUndo(wxConfigBase* store, const wxString& key, bool existed, const wxString& old) {
    // wxLogNull silences the toolkit's own flush errors, because callers report the failure. The
    // undo stops a later successful flush for another key from writing this rejected value to
    // disk.
    wxLogNull quiet;
    if (store->Flush()) return true;
    if (existed)
        store->Write(key, old);
    else
        store->DeleteEntry(key, false);
    return false;
}

}  // namespace

wxDateTime KompaxNeverCheckedDate() {
    return wxDateTime(4, wxDateTime::Feb, 1969);
}

wxString KompaxFormatDay(const wxDateTime& day) {
    if (!day.IsValid()) return wxString();
    char text[32];
    // wxDateTime months count from zero, so February (1) becomes "02", and the year is padded to
    // four digits.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.GetYear(),
                  static_cast<int>(day.GetMonth()) + 1, static_cast<int>(day.GetDay()));
    return wxString::FromAscii(text);
}

wxDateTime KompaxParseDay(const wxString& text) {
    wxDateTime day;
    if (text.empty()) return wxDateTime();
    wxString::const_iterator end;
    // The stored form first (never the locale's), then the toolkit's general parser.
    if (day.ParseISODate(text)) return day.GetDateOnly();
    if (day.ParseDate(text, &end) && day.IsValid()) return day.GetDateOnly();
    return wxDateTime();
}

wxString wxOrvaneAppBase::Prefs::DefaultStorePath() {
    wxString base;
    // The variable is used only when it is set, non-empty and absolute. If HOME is unset as well,
    // the base becomes "/.config".
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || base.empty() || !wxIsAbsolutePath(base)) {
        wxString home;
        wxGetEnv("HOME", &home);
        base = home + "/.config";
    }
    return base + "/PDF Kompax/PDF Kompax.conf";
}

wxOrvaneAppBase::Prefs::Prefs() : store(KompaxPreferenceStore()) {
    showDebug = ReadLong(kShowDebug, 0) != 0;
    checkForUpdates = ReadLongMoving(kCheck, kCheckLegacy, 1) != 0;
    // The defaults are checking on and every 7 days when neither the new key nor the legacy key
    // exists.
    daysBetweenChecks = ClampInt32(ReadLongMoving(kDays, kDaysLegacy, 7));
    lastCheck = KompaxParseDay(ReadTextMoving(kLastCheck, kLastCheckLegacy, wxString()));
    // A missing or unparsable last-check text is replaced by the fixed never-checked date.
    if (!lastCheck.IsValid()) lastCheck = KompaxNeverCheckedDate();
    skippedVersion = ReadTextMoving(kSkipped, kSkippedLegacy, wxString());
    baseUrl = ReadText(kBaseUrl, wxString());
    Orvane::BaseUrl parsed;
    // An unparsable URL is cleared in memory only, and the file keeps its text. CanCheckForUpdates
    // then sees it as no server.
    if (!Orvane::BaseUrl::Parse(baseUrl.ToStdString(wxConvUTF8), parsed)) baseUrl.clear();
}

wxOrvaneAppBase::Prefs::~Prefs() = default;

long wxOrvaneAppBase::Prefs::ReadLong(const wxString& key, long fallback) const {
    long value = fallback;
    if (!store->Read(key, &value)) return fallback;
    return value;
}

wxString wxOrvaneAppBase::Prefs::ReadText(const wxString& key, const wxString& fallback) const {
    wxString value;
    if (!store->Read(key, &value)) return fallback;
    return value;
}

long wxOrvaneAppBase::Prefs::ReadLongMoving(const wxString& key, const wxString& legacy,
                                            long fallback) {
    // When both keys exist, the new one wins and the legacy entry is left alone. When only the
    // legacy key exists, its value is returned even if copying it fails, and the copy is then
    // tried again on the next construction.
    if (store->HasEntry(key)) return ReadLong(key, fallback);
    if (!store->HasEntry(legacy)) return fallback;
    const long value = ReadLong(legacy, fallback);
    // The legacy entry goes only once the new one is safely on disk.
    if (WriteLong(key, value)) {
        store->DeleteEntry(legacy, false);
        wxLogNull quiet;
        // This flush only persists the removal, and its failure is ignored because the new key is
        // already on disk.
        store->Flush();
    }
    return value;
}

wxString wxOrvaneAppBase::Prefs::ReadTextMoving(const wxString& key, const wxString& legacy,
                                                const wxString& fallback) {
    if (store->HasEntry(key)) return ReadText(key, fallback);
    if (!store->HasEntry(legacy)) return fallback;
    const wxString value = ReadText(legacy, fallback);
    // The same move as ReadLongMoving, for text values.
    if (WriteText(key, value)) {
        store->DeleteEntry(legacy, false);
        wxLogNull quiet;
        store->Flush();
    }
    return value;
}

bool wxOrvaneAppBase::Prefs::WriteLong(const wxString& key, long value) {
    const bool existed = store->HasEntry(key);
    // The old value is read as text before the write, so FlushOrUndo can restore it whatever its
    // type.
    const wxString old = existed ? ReadText(key, wxString()) : wxString();
    // A write the store refuses returns false before anything is flushed.
    if (!store->Write(key, value)) return false;
    return FlushOrUndo(store, key, existed, old);
}

bool wxOrvaneAppBase::Prefs::WriteText(const wxString& key, const wxString& value) {
    const bool existed = store->HasEntry(key);
    const wxString old = existed ? ReadText(key, wxString()) : wxString();
    if (!store->Write(key, value)) return false;
    return FlushOrUndo(store, key, existed, old);
}

bool wxOrvaneAppBase::Prefs::SetShowDebug(bool value) {
    // An unchanged value touches neither the store nor the disk. The field changes only after a
    // successful flush, so it never holds a value the file lacks.
    if (value == showDebug) return true;
    if (!WriteLong(kShowDebug, value ? 1 : 0)) return false;
    showDebug = value;
    return true;
}

bool wxOrvaneAppBase::Prefs::SetCheckForUpdates(bool value) {
    if (value == checkForUpdates) return true;
    if (!WriteLong(kCheck, value ? 1 : 0)) return false;
    checkForUpdates = value;
    return true;
}

bool wxOrvaneAppBase::Prefs::SetDaysBetweenChecks(std::int32_t value) {
    if (value == daysBetweenChecks) return true;
    if (!WriteLong(kDays, value)) return false;
    daysBetweenChecks = value;
    return true;
}

bool wxOrvaneAppBase::Prefs::SetSkippedVersion(const wxString& value) {
    if (value == skippedVersion) return true;
    if (!WriteText(kSkipped, value)) return false;
    skippedVersion = value;
    return true;
}

bool wxOrvaneAppBase::Prefs::SetLastCheckToday() {
    const wxDateTime today = wxDateTime::Today();
    // A second call on the same day writes nothing.
    if (lastCheck.IsValid() && lastCheck.IsSameDate(today)) return true;
    if (!WriteText(kLastCheck, KompaxFormatDay(today))) return false;
    lastCheck = today;
    return true;
}

bool wxOrvaneAppBase::Prefs::SetBaseUrl(const wxString& value) {
    if (value == baseUrl) return true;
    Orvane::BaseUrl parsed;
    // A URL that does not parse is rejected before anything is written.
    if (!Orvane::BaseUrl::Parse(value.ToStdString(wxConvUTF8), parsed)) return false;
    if (!WriteText(kBaseUrl, value)) return false;
    baseUrl = value;
    return true;
}

KompaxPrefs::KompaxPrefs() {
    defaultConfig = ReadText(kDefaultConfig, wxString());
    dumpOptions = ReadLong(kDumpOptions, 0) != 0;
    skipEncrypted = ReadLong(kSkipEncrypted, 0) != 0;
    // Without a stored folder, the current working directory at construction time is used.
    lastOutputDir = ReadText(kLastOutputDir, wxGetCwd());
}

KompaxPrefs::~KompaxPrefs() = default;

bool KompaxPrefs::SetDefaultConfig(const wxString& value) {
    if (value == defaultConfig) return true;
    if (!WriteText(kDefaultConfig, value)) return false;
    defaultConfig = value;
    return true;
}

bool KompaxPrefs::SetDumpOptions(bool value) {
    if (value == dumpOptions) return true;
    if (!WriteLong(kDumpOptions, value ? 1 : 0)) return false;
    dumpOptions = value;
    return true;
}

bool KompaxPrefs::SetSkipEncrypted(bool value) {
    if (value == skipEncrypted) return true;
    if (!WriteLong(kSkipEncrypted, value ? 1 : 0)) return false;
    skipEncrypted = value;
    return true;
}

bool KompaxPrefs::SetLastOutputDir(const wxString& value) {
    if (value == lastOutputDir) return true;
    if (!WriteText(kLastOutputDir, value)) return false;
    lastOutputDir = value;
    return true;
}
