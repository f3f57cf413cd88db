// Whole-file reads with a size limit and writes that never leave a damaged file: the bytes
// go to a fresh file beside the target, are synced, and the file is renamed over it.
#pragma once

#include <filesystem>
#include <string>

namespace Orvane {

// 0, or an errno value. The new file has the mode given (before the umask).
[[nodiscard]] int WriteFileAtomically(const std::filesystem::path& target, const std::string& bytes,
                                      unsigned mode);

// 0 and the bytes; ENOENT and the like when the file cannot be read, EFBIG when it is
// larger than the limit (nothing is read then).
[[nodiscard]] int ReadFileLimited(const std::filesystem::path& path, std::size_t limit,
                                  std::string& bytes);

}  // namespace Orvane
