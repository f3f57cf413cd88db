// The process-wide map from icon name ("Orvane:mail", "User:logo", or a plain name) to a
// 32 x 32 image. Entries are only added during a run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/VarString.h"
#include "config/IconImage.h"

namespace Orvane {

struct IconEntry {
    IconImage image;
    // The window layer's bitmap of the image, made on its first request.
    std::shared_ptr<void> bitmap;
};

class IconRegistry {
public:
    using Map = std::map<VarString, IconEntry>;

    // A copy of the entry's image; false when the name is not registered.
    [[nodiscard]] bool Find(const VarString& name, IconImage& image) const;
    bool Contains(const VarString& name) const;
    // Visits the entries in name order (under the registry's lock: do not re-enter).
    void ForEach(const std::function<void(const VarString&, const IconEntry&)>& visit) const;
    std::size_t Size() const;
    void Clear();

    // The entry's bitmap of the window layer: made by `make` from the entry's image on the
    // first request and kept with the entry. Null when the name is not registered, its image
    // is empty or `make` answers nothing. The pointer stays valid while the entry exists.
    void* EntryBitmap(const VarString& name,
                      const std::function<std::shared_ptr<void>(const IconImage&)>& make);

    // Registers an already normalised image under a free name derived from the proposed
    // one, or answers the name of an equal image; see KompaxConfig::SaveIconToUserDir.
    RString Register(const IconImage& normalised, const RString& proposed);

private:
    mutable std::mutex mutex_;
    Map entries_;
};

IconRegistry& GetIconRegistry();

// An image brought to 32 x 32: scaled to fit, centred, padding fully transparent. A 32 x 32
// image comes back unchanged.
IconImage NormaliseIcon(const IconImage& image);

// "$XDG_DATA_HOME/PDF Kompax" (else "~/.local/share/PDF Kompax").
std::filesystem::path UserDataDirectory();
// Its "Icons" folder.
std::filesystem::path UserIconDirectory();

}  // namespace Orvane
