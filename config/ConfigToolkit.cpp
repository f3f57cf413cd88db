/*
 * Keeps the installed toolkit in a function-local shared pointer guarded by one mutex, and falls
 * back to a default toolkit that passes texts through unchanged and refuses every picture.
 */
#include "config/ConfigToolkit.h"

#include <mutex>

namespace Orvane {

namespace {

std::mutex& ToolkitLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const ConfigToolkit>& Installed() {
    static std::shared_ptr<const ConfigToolkit> toolkit;
    return toolkit;
}

}  // namespace

std::string ConfigToolkit::Translate(const char* text) const {
    return text != nullptr ? text : "";
}

IconImage ConfigToolkit::DecodePicture(const std::string&, ImageKind, std::uint32_t,
                                       std::string* why) const {
    if (why != nullptr) *why = "no decoder for this kind of picture";
    return IconImage();
}

void InstallConfigToolkit(std::shared_ptr<const ConfigToolkit> toolkit) {
    std::lock_guard<std::mutex> lock(ToolkitLock());
    Installed() = std::move(toolkit);
}

std::shared_ptr<const ConfigToolkit> CurrentConfigToolkit() {
    static const auto defaults = std::make_shared<const ConfigToolkit>();
    std::lock_guard<std::mutex> lock(ToolkitLock());
    // Returning a copy of the shared pointer keeps the toolkit alive for the caller even if
    // another thread installs a new one meanwhile.
    return Installed() ? Installed() : defaults;
}

}  // namespace Orvane
