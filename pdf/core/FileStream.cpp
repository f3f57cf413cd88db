/*
 * Serves a region of a file through a 4096-byte buffer that is refilled with positioned reads.
 * bufPos_ is the file offset of buf_[0] and bufPtr_ is the next unread index, so currentPos() is
 * their sum. Every repositioning call empties the buffer, and the next read refills it from
 * bufPos_.
 */
#include "pdf/core/FileStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

FileStream::FileStream(int fd, uint64_t start, bool limited, uint64_t length, PdfObject* dict)
    : BaseStream(dict),
      fd_(fd),
      start_(start),
      limited_(limited),
      length_(length),
      bufPos_(start) {}

// A null file gives descriptor -1, which makes every refill fail, so the stream is empty.
FileStream::FileStream(std::FILE* file, uint64_t start, bool limited, uint64_t length,
                       PdfObject* dict)
    : FileStream(file ? fileno(file) : -1, start, limited, length, dict) {}

void FileStream::reset() {
    bufPos_ = start_;
    bufPtr_ = bufEnd_ = 0;
}

bool FileStream::Refill() {
    // Refill runs only once the buffer is used up, so the next offset is bufPos_ plus the bytes
    // the buffer held.
    bufPos_ += static_cast<uint64_t>(bufEnd_);
    bufPtr_ = bufEnd_ = 0;
    uint64_t want = kBufferSize;
    if (limited_) {
        // A length past the largest position means "to the end of the file".
        const uint64_t end = length_ > UINT64_MAX - start_ ? UINT64_MAX : start_ + length_;
        if (bufPos_ >= end) return false;
        // For example, start 100 and length 50 end at 150; at offset 120 at most 30 bytes are
        // requested.
        want = std::min<uint64_t>(want, end - bufPos_);
    }
    if (fd_ < 0) return false;
    ssize_t n;
    do {
        n = pread(fd_, buf_, static_cast<size_t>(want), static_cast<off_t>(bufPos_));
    } while (n < 0 && errno == EINTR);
    // Zero means end of file. Only a limited stream expected more bytes, so only a limited stream
    // records truncation.
    if (n <= 0) {
        if (limited_) damage_ |= kDamageTruncated;
        return false;
    }
    bufEnd_ = static_cast<int>(n);
    return true;
}

void FileStream::setPos(uint64_t pos, int dir) {
    if (dir >= 0) {
        bufPos_ = pos;
    } else {
        struct stat st;
        uint64_t size = 0;
        if (fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_size > 0)
            size = static_cast<uint64_t>(st.st_size);
        // A negative dir counts back from the file size: size 1000 and pos 10 give 990, and a pos
        // past the size clamps to 0.
        bufPos_ = size - std::min<uint64_t>(pos, size);
    }
    bufPtr_ = bufEnd_ = 0;
}

BaseStream* FileStream::makeSubStream(uint64_t start, bool limited, uint64_t length,
                                      PdfObject* dict) {
    return new FileStream(fd_, start, limited, length, dict);
}

void FileStream::moveStart(int delta) {
    // For example, start 5 and delta -10 clamp to 0, and reading restarts at the new start.
    const int64_t s = std::clamp<int64_t>(int64_t(start_) + delta, 0, INT64_MAX);
    start_ = static_cast<uint64_t>(s);
    bufPtr_ = bufEnd_ = 0;
    bufPos_ = start_;
}

void FileStream::SkipBytes(int n) {
    while (n > 0) {
        if (bufPtr_ >= bufEnd_ && !Refill()) return;
        const int k = std::min(n, bufEnd_ - bufPtr_);
        bufPtr_ += k;
        n -= k;
    }
}
