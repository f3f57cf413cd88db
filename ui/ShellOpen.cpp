/*
 * Hands files to the desktop, either by starting xdg-open without waiting or by calling
 * FileManager1.ShowItems over a private session-bus connection. Every failure goes through one
 * reporter function, or to wxLogError when none is set. Launch gives each child a self-deleting
 * WatchedProcess, which reports a non-zero exit status. ShowInFileManager tries the bus first and
 * falls back to opening the parent folder. Both entry points make the path absolute and check PATH
 * for xdg-open before starting it.
 */
#include "ui/ShellOpen.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace Orvane {

namespace {

// The bus call blocks the GUI thread for at most this long.
constexpr int kBusTimeoutMs = 3000;

// Guards gReporter. ReportShellFailure copies the function under the lock and calls it outside, so
// a reporter may itself call SetShellReporter.
std::mutex gReporterLock;
ShellReporter gReporter;

// Reports a program that ended with a failure status; deletes itself when it ends.
class WatchedProcess : public wxProcess {
public:
    explicit WatchedProcess(const wxString& what) : what_(what) {}
    // The toolkit calls this when the child ends. The object has no other owner, so it frees
    // itself after reporting.
    void OnTerminate(int, int status) override {
        if (status != 0)
            ReportShellFailure(wxString::Format(_("%s failed (exit status %d)."), what_, status));
        delete this;
    }

private:
    wxString what_;
};

bool Launch(const std::vector<std::string>& args, const wxString& what) {
    std::vector<const char*> argv;
    // The c_str pointers stay valid while args lives, which covers the wxExecute call.
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    auto* process = new WatchedProcess(what);
    // The call is asynchronous and returns at once with the child's pid, or 0 when nothing was
    // started.
    const long pid = wxExecute(argv.data(), wxEXEC_ASYNC, process);
    if (pid <= 0) {
        // No child was made, so OnTerminate never comes.
        delete process;
        ReportShellFailure(wxString::Format(_("%s could not be started."), what));
        return false;
    }
    return true;
}

// Whether a program of this name would be found where the system's program start looks
// (each folder of PATH, or the system's default folders without PATH), as an executable file.
bool FoundOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Without PATH, only these two folders are searched.
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        // For the last entry, end is npos, and substr then takes the rest of the string.
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        // An empty PATH entry, as in "a::b", stands for the current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        // A candidate counts only as a regular file with execute permission, so a directory named
        // xdg-open is skipped.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Letters, digits, "-", ".", "_", "~" and "/" are kept literally; everything else is escaped by
// FileUri.
bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

struct BusError {
    BusError() { dbus_error_init(&error); }
    ~BusError() { dbus_error_free(&error); }
    std::string Text() const {
        // The message is preferred, then the name; "no answer" covers a failure that left no error
        // set.
        return dbus_error_is_set(&error) ? std::string(error.message ? error.message : error.name)
                                         : std::string("no answer");
    }
    DBusError error;
};

}  // namespace

void SetShellReporter(ShellReporter reporter) {
    std::lock_guard<std::mutex> guard(gReporterLock);
    gReporter = std::move(reporter);
}

void ReportShellFailure(const wxString& message) {
    ShellReporter reporter;
    {
        std::lock_guard<std::mutex> guard(gReporterLock);
        reporter = gReporter;
    }
    if (reporter)
        reporter(message);
    else
        wxLogError("%s", message);
}

std::string FileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (Unreserved(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // The high nibble is written first: a space (0x20) becomes "%20", and a byte 0xC3
            // becomes "%C3".
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

namespace {

// An absolute path never begins with "-", so no program takes it for an option.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // If the conversion fails, the path is returned unchanged.
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& given) {
    const std::string path = Absolute(given);
    if (!FoundOnPath("xdg-open")) {
        // Started anyway it would only end with the status of a program that is not there.
        ReportShellFailure(wxString::Format(_("\"%s\" cannot be opened: xdg-open was not found."),
                                            wxString::FromUTF8(path)));
        return false;
    }
    return Launch({"xdg-open", path},
                  wxString::Format(_("Opening \"%s\""), wxString::FromUTF8(path)));
}

bool CallFileManagerShowItems(const std::string& uri, std::string& error) {
    // Makes libdbus usable from more than one thread before any other call.
    dbus_threads_init_default();
    // The session bus as the environment names it now (the library would keep the address
    // it saw first), else the per-user socket; never a bus started on demand.
    std::string address;
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) {
        address = named;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info;
        // Only an existing socket at that path is used.
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            address = "unix:path=" + socket;
    }
    if (address.empty()) {
        error = "no session bus";
        return false;
    }
    BusError failure;
    // A private connection: nothing is shared with other users of the bus in the process.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure.error);
    if (connection == nullptr) {
        error = failure.Text();
        return false;
    }
    // The Hello registration must succeed before the connection can send method calls.
    if (!dbus_bus_register(connection, &failure.error)) {
        error = failure.Text();
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return false;
    }
    // A dropped bus connection must not end the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    bool ok = false;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
    if (call != nullptr) {
        DBusMessageIter args, items;
        const char* item = uri.c_str();
        const char* startup = "";
        dbus_message_iter_init_append(call, &args);
        // The arguments are an array holding the one URI, followed by an empty startup id.
        bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &items);
        built = built && dbus_message_iter_append_basic(&items, DBUS_TYPE_STRING, &item);
        built = built && dbus_message_iter_close_container(&args, &items);
        built = built && dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &startup);
        if (built) {
            // Waits at most kBusTimeoutMs. An error reply also yields null, with the error filled
            // in.
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(
                connection, call, kBusTimeoutMs, &failure.error);
            if (reply != nullptr) {
                ok = true;
                dbus_message_unref(reply);
            } else {
                error = failure.Text();
            }
        } else {
            error = "cannot build the call";
        }
        dbus_message_unref(call);
    } else {
        error = "cannot build the call";
    }
    // A private connection is closed before its last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return ok;
}

bool ShowInFileManager(const std::string& given) {
    const std::string path = Absolute(given);
    std::string error;
    if (CallFileManagerShowItems(FileUri(path), error)) return true;
    wxLogDebug("FileManager1.ShowItems: %s", error);
    // "/home/u/out.pdf" gives "/home/u"; an empty parent is replaced by "/" below.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!FoundOnPath("xdg-open")) {
        ReportShellFailure(
            wxString::Format(_("\"%s\" cannot be shown: no file manager or xdg-open was found."),
                             wxString::FromUTF8(path)));
        return false;
    }
    return Launch({"xdg-open", folder.empty() ? std::string("/") : folder},
                  wxString::Format(_("Opening the folder \"%s\""), wxString::FromUTF8(folder)));
}

}  // namespace Orvane
