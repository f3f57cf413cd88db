/*
 * Reads on through a borrowed source, either freely or capped at a byte count. The repositioning
 * and sub-stream calls are not supported here: each one only reports an internal error.
 */
#include "pdf/core/EmbedStream.h"

#include "pdf/core/LibraryError.h"

EmbedStream::EmbedStream(Stream* source, PdfObject* dict, bool limited, uint32_t length)
    : BaseStream(dict), source_(source), limited_(limited), remaining_(length) {}

int EmbedStream::readByte() {
    // remaining_ drops by one for each byte read, so a limited stream ends after exactly length
    // bytes even when the source holds more.
    if (limited_) {
        if (remaining_ == 0) return -1;
        --remaining_;
    }
    return source_->readByte();
}

int EmbedStream::peekByte() {
    // Peeking consumes nothing, so remaining_ is left as it is.
    if (limited_ && remaining_ == 0) return -1;
    return source_->peekByte();
}

void EmbedStream::setPos(uint64_t, int) {
    ReportLibraryError(errInternal, -1, "Called setPos() on EmbedStream");
}

BaseStream* EmbedStream::makeSubStream(uint64_t, bool, uint64_t, PdfObject* dict) {
    ReportLibraryError(errInternal, -1, "Called makeSubStream() on EmbedStream");
    // The dictionary was handed over; nothing takes it, so release it here.
    if (dict) dict->Free();
    return nullptr;
}

uint64_t EmbedStream::getStart() {
    ReportLibraryError(errInternal, -1, "Called getStart() on EmbedStream");
    return 0;
}

void EmbedStream::moveStart(int) {
    ReportLibraryError(errInternal, -1, "Called moveStart() on EmbedStream");
}
