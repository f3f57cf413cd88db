/*
 * Reads version texts into three numbers and orders them, parses the remote update description
 * into packages, picks this program's package, and fetches the description over HTTP. Fetcher's
 * constructor starts a worker that runs Get. Unless it was cancelled meanwhile, the worker then
 * queues the result to its target as a kEVT_UPDATE_FETCHED thread event. The Fetcher and its
 * worker share the cancel flag. The destructor sets that flag and joins, so it waits at most as
 * long as the HTTP limits allow.
 */
#include "app/UpdateCheck.h"

#include "app/HttpClient.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

wxDEFINE_EVENT(kEVT_UPDATE_FETCHED, wxThreadEvent);

namespace Orvane {
namespace Update {

const char kDescriptionPath[] = "rss/PDF_Kompax_Linux.xml";
const char kPackageId[] = "PDF Kompax";

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only space, tab, CR and LF count as blank, and an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string NodeText(const wxXmlNode* node) {
    return Trim(node->GetNodeContent().ToStdString(wxConvUTF8));
}

}  // namespace

// The loop runs one index past the end so that the end closes the last part the way a dot does.
// Each part needs one to nine digits, so a value stays below 10^9 and fits the 32-bit field. A
// fourth part, an empty part ("1..2", "1.", "") or any other character fails and leaves `out`
// untouched. Example: " 1.20 " trims to "1.20" and gives {1, 20, 0}.
bool ParseVersion(const std::string& raw, Version& out) {
    const std::string text = Trim(raw);
    Version version;
    int part = 0;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || part > 2) return false;
            version.part[part++] = value;
            value = 0;
            digits = 0;
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9' || ++digits > 9) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    out = version;
    return true;
}

int CompareVersions(const Version& a, const Version& b) {
    for (int i = 0; i < 3; ++i) {
        if (a.part[i] < b.part[i]) return -1;
        if (a.part[i] > b.part[i]) return 1;
    }
    return 0;
}

VersionCheck CheckVersion(const std::string& offered, const std::string& running) {
    Version a, b;
    // Older and unreadable share one answer, so a caller that must tell them apart parses both
    // texts again.
    if (!ParseVersion(offered, a) || !ParseVersion(running, b)) return kOlderOrUnreadable;
    const int order = CompareVersions(a, b);
    return order > 0 ? kNewerVersion : order == 0 ? kSameVersion : kOlderOrUnreadable;
}

bool ParseDescription(const std::string& bytes, std::vector<Package>& packages) {
    packages.clear();
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxXmlDocument document;
    {
        wxLogNull quiet;  // the caller reports a document that does not load
        if (!document.Load(in) || !document.IsOk()) return false;
    }
    const wxXmlNode* root = document.GetRoot();
    // Only a root named webupdate is accepted, and only its package elements are read; other
    // children and text between elements are skipped.
    if (root == nullptr || root->GetName() != "webupdate") return false;
    for (const wxXmlNode* node = root->GetChildren(); node != nullptr; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "package") continue;
        Package package;
        package.id = node->GetAttribute("id").ToStdString(wxConvUTF8);
        for (const wxXmlNode* item = node->GetChildren(); item; item = item->GetNext()) {
            if (item->GetType() != wxXML_ELEMENT_NODE) continue;
            if (item->GetName() == "latest-version") {
                package.latestVersion = NodeText(item);
            } else if (item->GetName() == "latest-download") {
                std::string address;
                for (const wxXmlNode* part = item->GetChildren(); part; part = part->GetNext())
                    if (part->GetType() == wxXML_ELEMENT_NODE && part->GetName() == "uri")
                        address = NodeText(part);
                // The last uri child wins, and with none the entry's own text is the address.
                // Every latest-download entry therefore adds one address, which may be empty.
                if (address.empty()) address = NodeText(item);
                package.downloads.push_back(address);
            }
        }
        packages.push_back(std::move(package));
    }
    return true;
}

// Incomplete packages are skipped before the id is compared, so the result is the first complete
// package with this program's id. The pointer points into the vector the caller passed.
const Package* FindOwnPackage(const std::vector<Package>& packages) {
    for (const Package& package : packages) {
        if (package.id.empty() || package.latestVersion.empty() || package.downloads.empty())
            continue;
        if (package.id == kPackageId) return &package;
    }
    return nullptr;
}

FetchResult Fetcher::Get(const BaseUrl& base, const std::string& relative,
                         const FetchLimits& limits, const std::atomic<bool>* cancel) {
    FetchResult result;
    // Every failure keeps ok false and sets error. status holds the HTTP status whenever a reply
    // came; for example, 404 gives the error "status 404".
    if (base.IsEmpty()) {
        result.error = "no server address";
        return result;
    }
    Http::Limits http;
    http.timeoutSeconds = limits.timeoutSeconds;
    http.totalSeconds = limits.totalSeconds;
    http.maxBytes = limits.maxBytes;
    Http::Response reply = Http::Request("GET", base.Host(), base.Port(), base.PathOf(relative),
                                         std::string(), std::string(), http, cancel);
    result.status = reply.status;
    if (!reply.error.empty()) {
        result.error = reply.error;
        return result;
    }
    if (reply.status < 200 || reply.status >= 300) {
        result.error = "status " + std::to_string(reply.status);
        return result;
    }
    result.body = std::move(reply.body);
    result.ok = true;
    return result;
}

Fetcher::Fetcher(wxEvtHandler* target, int id, const BaseUrl& base, const std::string& relative,
                 const FetchLimits& limits)
    : cancel_(std::make_shared<std::atomic<bool>>(false)) {
    // The worker holds its own share of the flag, and the lambda copies base, relative and limits
    // for its own use.
    auto cancel = cancel_;
    // A thread that cannot start throws. The exception is swallowed so that Started() answers
    // false and nothing is ever posted.
    try {
        thread_ = std::thread([target, id, base, relative, limits, cancel] {
            auto result = std::make_shared<FetchResult>(Get(base, relative, limits, cancel.get()));
            // A cancel that comes after this load still lets the event go out, so the receiver
            // must check the fetch id itself.
            if (cancel->load()) return;
            auto* event = new wxThreadEvent(kEVT_UPDATE_FETCHED);
            event->SetInt(id);
            event->SetPayload(result);
            wxQueueEvent(target, event);
        });
    } catch (...) {
    }
}

// Cancel comes first so that a worker still in its request stops at its next step; join then waits
// out the rest, bounded by the fetch limits.
Fetcher::~Fetcher() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

}  // namespace Update
}  // namespace Orvane
