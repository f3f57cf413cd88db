/*
 * Keeps a font program's bytes, either owned or borrowed, and reads single bytes and big- or
 * little-endian integers from them with range checks that clear an ok flag. ReadFile loads a whole
 * file to feed it. data_ stays the start of the allocation while view_ may move forward, and only
 * data_ is freed.
 */
#include "pdf/graphics/FoFiBase.h"

#include <climits>
#include <cstdio>

#include "pdf/core/FileUtil.h"

FoFiBase::FoFiBase(const unsigned char* data, int length, bool owns)
    : data_(data), view_(data), length_(length < 0 ? 0 : length), owns_(owns) {}

FoFiBase::~FoFiBase() {
    // data_ rather than view_ is freed, so SkipFirstByte does not disturb deallocation.
    if (owns_) delete[] data_;
}

void FoFiBase::ReplaceData(unsigned char* data, int length) {
    if (owns_) delete[] data_;
    data_ = view_ = data;
    length_ = length;
    owns_ = true;
}

void FoFiBase::SkipFirstByte() {
    // On an empty view nothing moves.
    if (length_ > 0) {
        ++view_;
        --length_;
    }
}

bool FoFiBase::CheckRegion(int64_t pos, int64_t size) const {
    // Checked in 64 bits: pos 10 with size 4 passes only when length_ is at least 14.
    return pos >= 0 && size >= 0 && pos <= INT_MAX && size <= INT_MAX && pos + size <= length_;
}

int FoFiBase::GetByte(int64_t pos, bool* ok) const {
    if (pos < 0 || pos >= length_) {
        *ok = false;
        return 0;
    }
    return view_[pos];
}

int FoFiBase::GetU16BE(int64_t pos, bool* ok) const {
    if (!CheckRegion(pos, 2)) {
        *ok = false;
        return 0;
    }
    return (view_[pos] << 8) | view_[pos + 1];
}

uint32_t FoFiBase::GetU32LE(int64_t pos, bool* ok) const {
    if (!CheckRegion(pos, 4)) {
        *ok = false;
        return 0;
    }
    return uint32_t(view_[pos]) | (uint32_t(view_[pos + 1]) << 8) |
           (uint32_t(view_[pos + 2]) << 16) | (uint32_t(view_[pos + 3]) << 24);
}

uint32_t FoFiBase::GetUVarBE(int64_t pos, int size, bool* ok) const {
    if (size < 1 || size > 4 || !CheckRegion(pos, size)) {
        *ok = false;
        return 0;
    }
    uint32_t v = 0;
    // Example: size 3 over bytes 01 02 03 gives 0x010203.
    for (int i = 0; i < size; ++i) v = (v << 8) | view_[pos + i];
    return v;
}

unsigned char* FoFiBase::ReadFile(const char* path, int* length) {
    std::FILE* f = OpenFileUtf8(path, "rb");
    if (!f) return nullptr;
    unsigned char* buf = nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long n = std::ftell(f);
        if (n >= 0 && n < INT_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
            // An empty file still gets a one-byte buffer, so the result is non-null with *length
            // 0.
            buf = new unsigned char[n > 0 ? static_cast<size_t>(n) : 1];
            if (std::fread(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
                delete[] buf;
                buf = nullptr;
            } else {
                *length = static_cast<int>(n);
            }
        }
    }
    std::fclose(f);
    return buf;
}
