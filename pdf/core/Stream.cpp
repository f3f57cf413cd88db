/*
 * Supplies Stream's default behaviour and the shared parts of base and filter streams. Readers
 * call readByte or the block methods on the outermost stream. Each FilterStream pulls from the
 * source_ it owns, and delegates position, dictionary and base queries down the chain to the
 * BaseStream at the bottom. Damage bits collect upward: each filter ORs its own with its source's.
 * Decoders that can expand data meter their output through ChargeOutput against DecodedSizeLimit.
 */
#include "pdf/core/Stream.h"

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/RunContext.h"

uint64_t Stream::DecodedSizeLimit() {
    const RunContext* run = CurrentRunContext();
    // A run context limit of zero or less counts as unset, giving the default of 1 GiB.
    if (run && run->decodedSizeLimit > 0) return run->decodedSizeLimit;
    return kDefaultDecodedSizeLimit;
}

//------------------------------------------------------------------------
// Stream

Stream::Stream() : refCount_(1) {}

Stream::~Stream() = default;

void Stream::close() {}

int Stream::getRawChar() {
    // Only predictor decoders override this, so reaching the base version is reported as an
    // internal error.
    ReportLibraryError(errInternal, -1, "Called getRawChar() on non-predictor stream");
    return -1;
}

char* Stream::readLine(char* buf, int size) {
    // A size of 0 leaves no room for the terminating zero.
    if (size <= 0 || peekByte() < 0) return nullptr;
    int i = 0;
    while (i < size - 1) {
        int c = readByte();
        if (c < 0 || c == '\n') break;
        // A CR ends the line, and a following LF is swallowed, so "ab\r\ncd" gives "ab" and then
        // "cd".
        if (c == '\r') {
            if (peekByte() == '\n') readByte();
            break;
        }
        buf[i++] = static_cast<char>(c);
    }
    // A line longer than size - 1 bytes is cut, and the rest comes back on the next call.
    buf[i] = '\0';
    return buf;
}

ByteString* Stream::psFilterText(int, const char*) {
    return ByteString::CreateEmpty();
}

ByteString* Stream::FilterNames() {
    return ByteString::CreateEmpty();
}

bool Stream::isEncodingFilter() {
    return false;
}

void Stream::imageParams(int*, int*) {}

Stream* Stream::getSource() {
    return nullptr;
}

unsigned Stream::Damage() {
    return kDamageNone;
}

// The fallback moves one byte at a time through readByte; it stops early at the end, so the count
// can be less than n.
int Stream::ReadBlock(uint8_t* buf, int n) {
    int i = 0;
    for (int c; i < n && (c = readByte()) >= 0; ++i) buf[i] = static_cast<uint8_t>(c);
    return i;
}

// Zero tells callers that nothing is buffered and they should use readByte or ReadBlock.
int Stream::PeekBlock(const uint8_t** data) {
    *data = nullptr;
    return 0;
}

// Consumes through readByte and stops quietly at the end of the data.
void Stream::SkipBytes(int n) {
    for (int i = 0; i < n && readByte() >= 0; ++i) {
    }
}

//------------------------------------------------------------------------
// BaseStream

BaseStream::BaseStream(PdfObject* dict) {
    // Takes the object over and leaves the caller's of kind none, so it is freed only here.
    if (dict) {
        dict_ = *dict;
        dict->InitNone();
    }
    // Anything that is not a dictionary, including kind none, is stored as null, so getStreamDict
    // can answer null.
    if (!dict_.IsDict()) {
        dict_.Free();
        dict_.InitNull();
    }
}

BaseStream::~BaseStream() {
    dict_.Free();
}

PdfDict* BaseStream::getStreamDict() {
    return dict_.GetDict();
}

//------------------------------------------------------------------------
// FilterStream

FilterStream::FilterStream(Stream* source) : source_(source) {}

// The filter owns its source, so deleting the outermost stream deletes the whole chain
// recursively.
FilterStream::~FilterStream() {
    delete source_;
}

void FilterStream::close() {
    if (source_) source_->close();
}

long long FilterStream::currentPos() {
    return source_ ? source_->currentPos() : -1;
}

// Filters decode forward only; repositioning is done through reset.
void FilterStream::setPos(uint64_t, int) {
    ReportLibraryError(errInternal, -1, "Called setPos() on FilterStream");
}

BaseStream* FilterStream::getBase() {
    return source_ ? source_->getBase() : nullptr;
}

Stream* FilterStream::getUndecoded() {
    return source_ ? source_->getUndecoded() : nullptr;
}

PdfDict* FilterStream::getStreamDict() {
    return source_ ? source_->getStreamDict() : nullptr;
}

unsigned FilterStream::Damage() {
    // The source's bits are combined in, so the outermost filter reports damage from anywhere in
    // the chain.
    return damage_ | (source_ ? source_->Damage() : kDamageNone);
}

bool FilterStream::ChargeOutput(uint64_t n) {
    const uint64_t limit = DecodedSizeLimit();
    // Example: with the 1 GiB limit and 10 bytes left, a charge of 16 is refused and produced_
    // stays unchanged.
    if (produced_ + n > limit) {
        // Only the first overrun is reported; the damage bit survives reset, so later passes stay
        // silent.
        if (!(damage_ & kDamageLimit)) {
            ReportLibraryError(errSyntaxError, currentPos(),
                               "Decoded stream data exceeds the size limit of {0:uld} bytes",
                               static_cast<unsigned long>(limit));
        }
        MarkDamaged(kDamageLimit);
        return false;
    }
    produced_ += n;
    return true;
}

ByteString* FilterStream::AppendFilterName(const char* name) {
    ByteString* names = source_ ? source_->FilterNames() : nullptr;
    if (!names) return nullptr;
    // Names go lowest first: a source answering "FlateDecode" becomes "FlateDecode,ASCII85Decode",
    // and an empty name list gets no leading comma.
    if (names->GetLength() > 0) names->AppendChar(',');
    names->AppendCString(name);
    return names;
}

ByteString* FilterStream::PsFilterTextWith(int psLevel, int minLevel, const char* indent,
                                           const char* ownText) {
    // Null when this filter needs a higher PostScript level, or when any lower part of the chain
    // cannot be expressed.
    if (psLevel < minLevel || !source_) return nullptr;
    ByteString* text = source_->psFilterText(psLevel, indent);
    if (!text) return nullptr;
    // The source's text comes first and this filter's text is appended after the indent.
    text->AppendCString(indent ? indent : "");
    text->AppendCString(ownText);
    return text;
}
