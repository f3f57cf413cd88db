#include "common/ProgramVersion.h"

// The build passes the parts of the project's version to this file alone, so that a new
// version compiles one file again.
#if !defined(KOMPAX_VERSION_MAJOR) || !defined(KOMPAX_VERSION_MINOR) || \
    !defined(KOMPAX_VERSION_RELEASE) || !defined(KOMPAX_VERSION_BUILD)
#error "the build gives the program's version (common/CMakeLists.txt)"
#endif

#define KOMPAX_TEXT_OF(x) #x
#define KOMPAX_TEXT(x) KOMPAX_TEXT_OF(x)

namespace Orvane {
namespace ProgramVersion {

const int kMajor = KOMPAX_VERSION_MAJOR;
const int kMinor = KOMPAX_VERSION_MINOR;
const int kRelease = KOMPAX_VERSION_RELEASE;
const char kText[] = KOMPAX_TEXT(KOMPAX_VERSION_MAJOR) "." KOMPAX_TEXT(
    KOMPAX_VERSION_MINOR) "." KOMPAX_TEXT(KOMPAX_VERSION_RELEASE);
const char kBuildText[] = KOMPAX_TEXT(KOMPAX_VERSION_BUILD);

}  // namespace ProgramVersion
}  // namespace Orvane
