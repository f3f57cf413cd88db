// A libtiff handle that writes nowhere but to a callback: libtiff's file framing (header and
// directory, written while the client is inactive) is counted and dropped, and only the codec's
// output (the strip) reaches the callback. Errors and warnings go to per-handle handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tiffio.h>

struct TIFFSubvertClient {
    int active = 0;  // while 0, writes are counted and dropped, reads answer 0
    tmsize_t (*write)(void* user, const void* bytes, tmsize_t count) = nullptr;
    tmsize_t (*read)(void* user, void* buffer, tmsize_t count) = nullptr;
    toff_t (*seek)(void* user, toff_t offset, int origin) = nullptr;
    void* user = nullptr;
    uint64_t position = 0;
    // The first error libtiff reported on this handle (empty when none).
    std::string error;
};

// Opens a handle over the client; null when the mode is invalid or libtiff refuses. The
// client must outlive the handle.
TIFF* TIFFSubvertOpen(TIFFSubvertClient* client, const char* mode);
