/*
 * Writes through a hidden temporary file in the target's folder, which is created exclusively,
 * written in full, synced, closed and renamed over the target, after which the folder itself is
 * synced. Reads check that the file is regular and within the limit before reading, and check the
 * size again as bytes arrive. Both functions return 0 or an errno value.
 */
#include "config/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace Orvane {

namespace {

// write may take fewer bytes than asked, so the loop resumes at the first unwritten byte; EINTR
// retries, and any other failure returns its errno.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int WriteFileAtomically(const std::filesystem::path& target, const std::string& bytes,
                        unsigned mode) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // O_EXCL turns a name collision into EEXIST, which tries a fresh random name; after 32
    // collisions the function gives up with EEXIST.
    for (int attempt = 0; attempt < 32; ++attempt) {
        // Example: target "/home/u/k.cfg" gives "/home/u/.k.cfg.<n>.tmp", with n below 16777216
        // (24 random bits). It sits in the same folder, so the rename stays on one filesystem.
        const std::filesystem::path temp = folder / ("." + target.filename().string() + "." +
                                                     std::to_string(random() & 0xFFFFFFu) + ".tmp");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        int error = WriteAll(fd, bytes);
        // The data must reach the disk before the name points at it, or a crash could leave the
        // target empty.
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        // The descriptor is closed on every path; a close error is kept only when nothing failed
        // earlier.
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
        // On any failure the target is untouched and the temporary file is removed.
        if (error != 0) {
            ::unlink(temp.c_str());
            return error;
        }
        // Make the rename itself durable.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened or synced does not fail the write.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return 0;
    }
    return EEXIST;
}

int ReadFileLimited(const std::filesystem::path& path, std::size_t limit, std::string& bytes) {
    // Cleared first and filled only by the final swap, so every failure leaves bytes empty.
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    // FIFOs, devices and directories all answer EISDIR.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    // Example: limit 1000 and a 1001-byte file give EFBIG before any read.
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        ::close(fd);
        return EFBIG;
    }
    // Read at most one byte past the limit, in case the file grew since fstat.
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        // Catches a file that grew after fstat, stopping at most one buffer past the limit.
        if (data.size() > limit) {
            ::close(fd);
            return EFBIG;
        }
    }
    ::close(fd);
    bytes.swap(data);
    return 0;
}

}  // namespace Orvane
