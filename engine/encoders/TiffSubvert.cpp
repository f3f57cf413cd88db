// The client procedures behind TIFFSubvertOpen.
#include "engine/encoders/TiffSubvert.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Reads reach the client only while active; otherwise they return 0 bytes.
tmsize_t SubvertRead(thandle_t h, void* buffer, tmsize_t size) {
    auto* c = static_cast<TIFFSubvertClient*>(h);
    if (c->read && c->active) return c->read(c->user, buffer, size);
    return 0;
}

// position always advances; while inactive, or with no write procedure, the bytes are dropped and
// reported as written, so libtiff carries on.
tmsize_t SubvertWrite(thandle_t h, void* bytes, tmsize_t size) {
    auto* c = static_cast<TIFFSubvertClient*>(h);
    c->position += uint64_t(size);
    if (c->write && c->active) return c->write(c->user, bytes, size);
    return size;
}

// With an active seek procedure the client answers; otherwise the handle tracks the position
// itself, as SubvertWrite does.
toff_t SubvertSeek(thandle_t h, toff_t offset, int origin) {
    auto* c = static_cast<TIFFSubvertClient*>(h);
    if (c->seek) {
        if (c->active) return c->seek(c->user, offset, origin);
    }
    if (origin == SEEK_SET)
        c->position = offset;
    else if (origin == SEEK_CUR)
        c->position += offset;
    // SEEK_END: the current position counts as the end.
    return c->position;
}

int SubvertClose(thandle_t) {
    return 0;
}
toff_t SubvertSize(thandle_t) {
    return 0;
}
// Mapping is refused, so libtiff works through the read and write procedures.
int SubvertMap(thandle_t, void**, toff_t*) {
    return 0;
}
void SubvertUnmap(thandle_t, void*, toff_t) {}

// Keeps the first error of the handle; libtiff prints nothing anywhere.
int SubvertError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* c = static_cast<TIFFSubvertClient*>(user);
    // Only the first error is kept; a longer text is cut at 511 characters.
    if (c && c->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof(text), fmt, ap);
        c->error = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int SubvertWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The first letter must be r, w or a; any later letter outside libtiff's modifier set fails the
// mode.
bool ValidMode(const char* mode) {
    if (!mode || !*mode) return false;
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
    // The modifiers libtiff knows.
    for (const char* m = mode + 1; *m; ++m) {
        if (!std::strchr("lbBLHMCcmhO8u4D", *m)) return false;
    }
    return true;
}

}  // namespace

TIFF* TIFFSubvertOpen(TIFFSubvertClient* client, const char* mode) {
    if (!client) return nullptr;
    // position is reset even when the mode is then refused.
    client->position = 0;
    if (!ValidMode(mode)) return nullptr;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, SubvertError, client);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, SubvertWarning, client);
    TIFF* tif =
        TIFFClientOpenExt("subversion", mode, client, SubvertRead, SubvertWrite, SubvertSeek,
                          SubvertClose, SubvertSize, SubvertMap, SubvertUnmap, opts);
    TIFFOpenOptionsFree(opts);
    // A write handle gets a 65536-byte write buffer whose memory libtiff allocates; if that fails
    // the handle is discarded without a close.
    if (tif && mode[0] == 'w' && !TIFFWriteBufferSetup(tif, nullptr, 65536)) {
        TIFFCleanup(tif);
        return nullptr;
    }
    return tif;
}
