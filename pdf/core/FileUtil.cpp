/*
 * Handles paths and file opening for UTF-8 names. Paths are made absolute through std::filesystem
 * and written back into ByteStrings, and Latin-1 text is widened to UTF-8. Files are opened with
 * close-on-exec, and a stricter opener accepts only regular files. ReadFileLine reads one byte at
 * a time so that it can tell a lone CR from CR LF.
 */
#include "pdf/core/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Absolute and lexically normal; empty on failure (never throws).
std::string AbsoluteNormal(const std::string& path) {
    if (path.empty()) return std::string();
    std::error_code ec;
    // Relative paths resolve against the current working directory. lexically_normal then folds
    // ".", ".." and repeated separators without touching the file system, so symbolic links stay
    // unresolved.
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return std::string();
    return abs.lexically_normal().string();
}

void ReplaceWith(ByteString* path, const std::string& text) {
    path->Clear();
    // A result too long for a ByteString leaves the path empty rather than cut short.
    if (text.size() > static_cast<std::size_t>(ByteString::kMaxLength)) return;
    path->AppendBytes(text.data(), static_cast<int>(text.size()));
}

}  // namespace

ByteString* GetHomeDir() {
    const char* home = std::getenv("HOME");
    return ByteString::CreateFromCString(home ? home : ".");
}

ByteString* GetDirPart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) slash = std::strrchr(path, '\\');
    // "/a/b/c.pdf" gives "/a/b", and "/c.pdf" gives an empty string because the slash is at index
    // 0. "C:c.pdf" has no slash and gives "C:".
    if (slash) return ByteString::CreateFromBytes(path, static_cast<int>(slash - path));
    const char* colon = std::strrchr(path, ':');
    if (colon) return ByteString::CreateFromBytes(path, static_cast<int>(colon - path) + 1);
    return ByteString::CreateEmpty();
}

void MakePathAbsolute(ByteString* path) {
    std::string text(path->GetCString(), static_cast<std::size_t>(path->GetLength()));
    // A zero byte cannot be part of a file name.
    if (text.find('\0') != std::string::npos) text.clear();
    ReplaceWith(path, AbsoluteNormal(text));
}

void AppendToPath(ByteString* path, const char* name) {
    std::string text(path->GetCString(), static_cast<std::size_t>(path->GetLength()));
    if (text.find('\0') != std::string::npos) {
        path->Clear();
        return;
    }
    // Normalizing happens after the join, so "/a/b" with "../c" becomes "/a/c", and name can step
    // out of path.
    text += '/';
    text += name;
    ReplaceWith(path, AbsoluteNormal(text));
}

ByteString* Latin1ToUtf8(const char* text) {
    ByteString copy(text);
    return Latin1ToUtf8(&copy);
}

ByteString* Latin1ToUtf8(const ByteString* text) {
    ByteString* out = ByteString::CreateEmpty();
    for (int i = 0; i < text->GetLength(); ++i) {
        unsigned char b = static_cast<unsigned char>(text->GetChar(i));
        if (b < 0x80) {
            out->AppendChar(static_cast<char>(b));
        } else {
            // For example, 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte and the
            // low six bits into the continuation byte.
            out->AppendChar(static_cast<char>(0xC0 + (b >> 6)));
            out->AppendChar(static_cast<char>(0x80 + (b & 0x3F)));
        }
    }
    return out;
}

std::FILE* OpenFileUtf8(const char* path, const char* mode) {
    // File names are UTF-8 here; "e" adds close-on-exec so that helper programs
    // started by other threads do not inherit the descriptor.
    std::string m(mode);
    if (m.find('e') == std::string::npos) m += 'e';
    return std::fopen(path, m.c_str());
}

std::FILE* OpenRegularFileUtf8(const char* path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the flag is cleared again
    // once the descriptor is known to name a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    int reason = 0;
    // errno is saved in reason because close() may change it before the caller reads it.
    if (::fstat(fd, &st) != 0) {
        reason = errno;
    } else if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (reason != 0) {
        ::close(fd);
        errno = reason;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    // When fdopen fails no FILE owns the descriptor, so it is closed here.
    if (!f) ::close(fd);
    return f;
}

char* ReadFileLine(char* buffer, int size, std::FILE* file) {
    if (!buffer || size < 2 || !file) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::fgetc(file);
            // With no room left for the LF, it is pushed back. A size-4 buffer on "ab\r\n"
            // therefore yields "ab\r", and the next call yields "\n".
            if (next == '\n' && n < size - 1) {
                buffer[n++] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
            break;
        }
    }
    // Null only when end of file or an error came before any byte was read.
    if (n == 0) return nullptr;
    buffer[n] = 0;
    return buffer;
}
