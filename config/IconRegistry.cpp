/*
 * Keeps a process-wide map from names to 32 x 32 icons, each with a lazily made bitmap, with every
 * access under one mutex. SaveIconToUserDir normalises an image with NormaliseIcon and lets
 * Register pick a name that reuses an equal icon or avoids a clash. It may then write the icon as
 * a PNG into the user's icon folder under the data directory.
 */
#include "config/IconRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "config/AtomicFile.h"
#include "config/ConfigLog.h"
#include "config/KompaxConfig.h"

namespace Orvane {

namespace {

constexpr int kIconSide = 32;

}  // namespace

bool IconRegistry::Find(const VarString& name, IconImage& image) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    image = it->second.image;
    return true;
}

bool IconRegistry::Contains(const VarString& name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.count(name) != 0;
}

void IconRegistry::ForEach(
    const std::function<void(const VarString&, const IconEntry&)>& visit) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // visit runs with the mutex held, so it must not call back into the registry, which would lock
    // the same std::mutex again.
    for (const auto& entry : entries_) visit(entry.first, entry.second);
}

std::size_t IconRegistry::Size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

void IconRegistry::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
}

void* IconRegistry::EntryBitmap(
    const VarString& name, const std::function<std::shared_ptr<void>(const IconImage&)>& make) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    IconEntry& entry = it->second;
    // The bitmap is made on the first request and cached in the entry; the returned pointer is
    // owned by the entry and goes away with Clear.
    if (!entry.bitmap && entry.image.IsOk()) entry.bitmap = make(entry.image);
    return entry.bitmap.get();
}

RString IconRegistry::Register(const IconImage& normalised, const RString& proposed) {
    std::lock_guard<std::mutex> guard(mutex_);
    const VarString key(proposed);
    auto it = entries_.find(key);
    if (it != entries_.end() && ImagesEqual(it->second.image, normalised)) return proposed;
    // An equal image already stored under another name wins over the proposed name, so the same
    // picture is kept once.
    for (const auto& entry : entries_) {
        if (ImagesEqual(entry.second.image, normalised)) {
            const RString name = entry.first.GetRString();
            return name.IsNull() ? RString(entry.first.CStr()) : name;
        }
    }
    RString chosen = proposed;
    // Suffixes count up from 1: with "star" and "star_1" both taken, a new icon proposed as "star"
    // becomes "star_2".
    for (unsigned n = 1; entries_.count(VarString(chosen)) != 0; ++n)
        chosen = RString(proposed.Str() + "_" + std::to_string(n));
    IconEntry entry;
    entry.image = normalised;
    entries_.emplace(VarString(chosen), std::move(entry));
    return chosen;
}

IconRegistry& GetIconRegistry() {
    // Allocated and never deleted, so the registry stays usable during static destruction.
    static IconRegistry* const registry = new IconRegistry;
    return *registry;
}

IconImage NormaliseIcon(const IconImage& image) {
    if (!image.IsOk()) return IconImage();
    if (image.Width() == kIconSide && image.Height() == kIconSide) return image;
    // Fits the longer side to 32 and keeps the aspect: 64 x 16 gives a factor of 0.5 and a 32 x 8
    // image placed at y0 12.
    const double factor = std::min(static_cast<double>(kIconSide) / image.Width(),
                                   static_cast<double>(kIconSide) / image.Height());
    // A very thin image keeps at least one pixel on its short side.
    const int w = std::max(1, static_cast<int>(image.Width() * factor + 0.5));
    const int h = std::max(1, static_cast<int>(image.Height() * factor + 0.5));
    const IconImage scaled = image.Scaled(w, h);
    const int x0 = (kIconSide - w) / 2;
    const int y0 = (kIconSide - h) / 2;
    IconImage out(kIconSide, kIconSide, true);
    // The margins around the scaled image stay fully transparent.
    std::fill(out.Alpha().begin(), out.Alpha().end(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            out.SetPixel(x0 + x, y0 + y, scaled.Rgb()[i * 3], scaled.Rgb()[i * 3 + 1],
                         scaled.Rgb()[i * 3 + 2], scaled.AlphaAt(x, y));
        }
    }
    return out;
}

std::filesystem::path UserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // An unset, empty or relative XDG_DATA_HOME is ignored; without HOME the fallback starts at
    // the root.
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share";
    }
    return base / "PDF Kompax";
}

std::filesystem::path UserIconDirectory() {
    return UserDataDirectory() / "Icons";
}

RString KompaxConfig::SaveIconToUserDir(const IconImage& image, const RString& proposed,
                                        bool writeToDisk) {
    const IconImage normalised = NormaliseIcon(image);
    // An image with no pixels registers nothing and returns an empty RString.
    if (!normalised.IsOk()) return RString();
    const RString chosen = GetIconRegistry().Register(normalised, proposed);
    // The icon is registered even when nothing is written to disk.
    if (!writeToDisk || chosen.IsNull()) return chosen;

    std::string name = chosen.Str();
    const std::size_t colon = name.find(':');
    // Only the part after the first colon names the file: "user:star" is saved as star.png.
    if (colon != std::string::npos) name.erase(0, colon + 1);
    bool saved = false;
    // The name becomes a file name: nothing that could leave the folder.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos) {
        const std::filesystem::path folder = UserIconDirectory();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!ec) {
            std::string png;
            saved = normalised.EncodePng(png) &&
                    WriteFileAtomically(folder / (name + ".png"), png, 0644) == 0;
        }
    }
    // A failed write is reported, yet the registered name is still returned and the icon stays in
    // the registry.
    if (!saved) ReportConfigError(TranslateConfigText("Could not save icon to user directory."));
    return chosen;
}

RString KompaxConfig::SaveIconToUserDirByName(const IconImage& image, const char* proposed,
                                              bool writeToDisk) {
    return SaveIconToUserDir(image, RString(proposed), writeToDisk);
}

}  // namespace Orvane
