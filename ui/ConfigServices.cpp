/*
 * Lends the toolkit's translations and picture decoding to the configuration model through a
 * ConfigToolkit, and shows the model's log messages in the wxWidgets log at a matching level. The
 * messages reach ToolkitLogDestination through a route that matches the config log domain.
 * InstallToolkitConfigServices installs the toolkit and the route once per process, on the calling
 * thread's logging client.
 */
#include "ui/ConfigServices.h"

#include <wx/log.h>
#include <wx/string.h>
#include <wx/translation.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "config/ConfigLog.h"
#include "config/ConfigToolkit.h"
#include "logging/ALFClient.h"
#include "logging/ALFRoute.h"
#include "ui/wizard/ImageDecoderType.h"

namespace Orvane {

namespace {

class ToolkitConfigServices : public ConfigToolkit {
public:
    // A null text is treated as empty. The translation is re-encoded as UTF-8 and copied with the
    // buffer's own length.
    std::string Translate(const char* text) const override {
        const wxString translated =
            wxGetTranslation(wxString::FromUTF8(text != nullptr ? text : ""));
        const wxScopedCharBuffer utf8 = translated.utf8_str();
        return std::string(utf8.data(), utf8.length());
    }
    IconImage DecodePicture(const std::string& bytes, ImageKind kind, std::uint32_t maxSide,
                            std::string* why) const override {
        return DecodeToolkitPicture(bytes, kind, maxSide, why);
    }
};

// The level arrives as text under the level key. Missing, empty or unparsable text leaves the
// debug default, because from_chars leaves the value untouched on failure; for example "x" gives
// debug.
int LevelOf(const CALFMessage& message) {
    const char* text = message.GetText(LogInfo::LevelKey());
    int level = ALF_LEVEL_DEBUG;
    if (text != nullptr && *text != '\0') std::from_chars(text, text + std::strlen(text), level);
    return level;
}

}  // namespace

ToolkitLogDestination::ToolkitLogDestination() : CALFDestination(RString("toolkit-log")) {}

bool ToolkitLogDestination::Write(CALFClient*, const CALFMessagePtr& message) {
    if (!message) return false;
    const char* text = message->GetText(LogInfo::MessageKey());
    const wxString shown = wxString::FromUTF8(text != nullptr ? text : "");
    const int level = LevelOf(*message);
    // The order of tests matters: error and anything below it first, then exactly warning, then
    // anything else below debug as a plain message. Debug, anything above it, and any level that
    // could not be read all become debug traces.
    if (level <= ALF_LEVEL_ERROR)
        wxLogError("%s", shown);
    else if (level == ALF_LEVEL_WARNING)
        wxLogWarning("%s", shown);
    else if (level < ALF_LEVEL_DEBUG)
        wxLogMessage("%s", shown);
    else
        wxLogDebug("%s", shown);
    return true;
}

void RouteConfigReportsToToolkitLog(CALFClient& client) {
    // Refused only when the client has the destination already, which then takes the reports.
    static_cast<void>(client.AddDestination(std::make_shared<ToolkitLogDestination>()));
    // The route keeps messages whose Domain equals kConfigLogDomain. It hands them to the
    // destination by the name "toolkit-log", the name the constructor gives it.
    client.AddRoute(
        CALFRoute(RString("config-to-toolkit-log"),
                  RString((std::string("Domain == '") + kConfigLogDomain + "'").c_str()),
                  RString("toolkit-log")));
}

void InstallToolkitConfigServices() {
    static std::once_flag once;
    // call_once makes concurrent callers wait for the first run, and later calls do nothing.
    std::call_once(once, [] {
        InstallConfigToolkit(std::make_shared<const ToolkitConfigServices>());
        RouteConfigReportsToToolkitLog(*ALFThreadClient());
    });
}

}  // namespace Orvane
