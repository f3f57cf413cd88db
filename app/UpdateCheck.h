// The update check's parts that need no window: version texts and their comparison, the
// remote description "rss/PDF_Kompax_Linux.xml" under the base URL, and the fetcher that
// reads it on a worker thread (time-outs, a deadline and a size bound) and posts the result
// to a handler on the GUI thread. Nothing downloaded is ever run or kept.
#pragma once

#include <wx/event.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/BaseUrl.h"

namespace Orvane {
namespace Update {

// The description's name below the base URL.
extern const char kDescriptionPath[];
// The package id of this program (never translated).
extern const char kPackageId[];

// major.minor.release, each a whole decimal number of at most nine digits; a missing minor
// or release is 0; surrounding blanks are ignored. Anything else cannot be read.
struct Version {
    std::uint32_t part[3] = {0, 0, 0};
};
bool ParseVersion(const std::string& text, Version& out);
// -1, 0, 1.
int CompareVersions(const Version& a, const Version& b);
// How an offered version stands to the running one.
enum VersionCheck : int { kOlderOrUnreadable = 0, kSameVersion = 1, kNewerVersion = 2 };
VersionCheck CheckVersion(const std::string& offered, const std::string& running);

// One package of the remote description.
struct Package {
    std::string id;
    std::string latestVersion;
    std::vector<std::string> downloads;  // the addresses of its latest-download entries
};
// Reads <webupdate><package id=".."><latest-version>..</latest-version>
// <latest-download><uri>..</uri></latest-download>...</package>...</webupdate>.
bool ParseDescription(const std::string& bytes, std::vector<Package>& packages);
// The first package of this program (id, version and a download present), or null.
const Package* FindOwnPackage(const std::vector<Package>& packages);

struct FetchLimits {
    int timeoutSeconds = 10;  // connecting, and each wait for data
    int totalSeconds = 10;    // the whole answer
    std::size_t maxBytes = 64u << 10;
};

// The result of one fetch, posted to the handler as a kEVT_UPDATE_FETCHED thread event:
// GetInt() the fetch's id, GetPayload<std::shared_ptr<FetchResult>>().
struct FetchResult {
    bool ok = false;
    int status = 0;
    std::string body;
    std::string error;
};

// Fetches one address on a worker thread of its own. The destructor asks the worker to stop
// and waits for it, which the time-outs bound.
class Fetcher {
public:
    Fetcher(wxEvtHandler* target, int id, const BaseUrl& base, const std::string& relative,
            const FetchLimits& limits);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // False when the thread could not be started (nothing will be posted).
    bool Started() const { return thread_.joinable(); }
    // The result is no longer wanted; the worker stops at its next step.
    void Cancel() { cancel_->store(true); }

    // On the calling thread (tests): the whole fetch.
    static FetchResult Get(const BaseUrl& base, const std::string& relative,
                           const FetchLimits& limits, const std::atomic<bool>* cancel);

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::thread thread_;
};

}  // namespace Update
}  // namespace Orvane

wxDECLARE_EVENT(kEVT_UPDATE_FETCHED, wxThreadEvent);
