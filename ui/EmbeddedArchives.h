// The archives compiled into the program, mounted in the toolkit's virtual file system.
#pragma once

#include <cstddef>

namespace Orvane {

// The bytes of "MySettings.zip" (the preset settings files under "Settings/").
extern const unsigned char kMySettingsZip[];
extern const std::size_t kMySettingsZipSize;

// Installs the archive, local-file and memory handlers and adds the embedded archives as
// "memory:MySettings.zip". Safe to call more than once (GUI thread).
void MountEmbeddedArchives();

}  // namespace Orvane
