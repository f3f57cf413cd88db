// The program's version: defined once, by the project's version in the top CMakeLists.txt
// (major.minor.release.build), and read from here by every place that shows or compares it:
// the About box, both programs' --version, the crash report, the update check and the
// AppStream metainfo (generated from the same definition).
#pragma once

namespace Orvane {
namespace ProgramVersion {

extern const int kMajor;
extern const int kMinor;
extern const int kRelease;
// "4.5.0": the three parts an update feed's version is compared with.
extern const char kText[];
// "5856": the build.
extern const char kBuildText[];

}  // namespace ProgramVersion
}  // namespace Orvane
