// Reference-counted byte streams: the abstract Stream that every reader of PDF
// data pulls bytes from, the base streams at the bottom of a chain and the
// filter streams that decode the stream below them.
#pragma once

#include <cstdint>

#include "pdf/core/PdfObject.h"

class ByteString;
class PdfDict;
class BaseStream;

// The value of Stream::getStreamKind.
enum StreamKind {
    kindFile = 0,
    kindASCIIHex = 1,
    kindASCII85 = 2,
    kindLZW = 3,
    kindRunLength = 4,
    kindCCITTFax = 5,
    kindDCT = 6,
    kindFlate = 7,
    kindJBIG2 = 8,
    kindJPX = 9,
    kindOther = 10,
};

// Bits of Stream::Damage(): why a chain may have delivered something other than
// the stored data. A caller that needs the exact data (the engine re-encoding a
// stream) keeps the undecoded input when any bit is set.
enum StreamDamage : unsigned {
    kDamageNone = 0,
    kDamageCorrupt = 1u << 0,      // the data broke the filter's format
    kDamageTruncated = 1u << 1,    // the data ended before the filter's end marker
    kDamageLimit = 1u << 2,        // decoding stopped at the decoded-size budget
    kDamageUnsupported = 1u << 3,  // a filter could not be built (unknown or unavailable)
};

class Stream {
public:
    Stream();
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int addRef() { return ++refCount_; }
    int release() { return --refCount_; }

    virtual StreamKind getStreamKind() = 0;
    // Restarts decoding from the first byte; must be called before reading.
    virtual void reset() = 0;
    virtual void close();
    // The next decoded byte 0..255, or -1 at the end.
    virtual int readByte() = 0;
    virtual int peekByte() = 0;
    // The next byte before row prediction (decoders with a RowPredictor only).
    virtual int getRawChar();
    // One line without its end-of-line bytes, zero-terminated; null at the end.
    virtual char* readLine(char* buf, int size);
    // Byte positions are 64-bit: files may be larger than 4 GiB.
    virtual long long currentPos() = 0;
    // dir >= 0 counts pos from the start, dir < 0 from the end.
    virtual void setPos(uint64_t pos, int dir = 0) = 0;
    // The PostScript that decodes this chain; null when the level cannot.
    virtual ByteString* psFilterText(int psLevel, const char* indent);
    // The chain's decode filter names joined by ",", lowest first; null when a
    // filter of the chain could not be built. The caller owns the result.
    virtual ByteString* FilterNames();
    virtual bool mayHoldBinary(bool last) = 0;
    virtual BaseStream* getBase() = 0;
    // The stream below the lowest decode filter (a base or decrypting stream).
    virtual Stream* getUndecoded() = 0;
    virtual PdfDict* getStreamDict() = 0;
    virtual bool isEncodingFilter();
    virtual void imageParams(int* bitsPerComponent, int* colorSpaceMode);
    virtual Stream* getSource();

    // Bulk access for callers that move many bytes. ReadBlock copies up to n
    // decoded bytes into buf and answers how many (0 at the end): the bytes
    // readByte would deliver. PeekBlock points *data at bytes that readByte
    // would deliver next and answers how many are there without consuming
    // them; 0 means none are buffered (use readByte). SkipBytes consumes n of
    // the bytes PeekBlock last showed.
    virtual int ReadBlock(uint8_t* buf, int n);
    virtual int PeekBlock(const uint8_t** data);
    virtual void SkipBytes(int n);

    // StreamDamage bits seen so far by this stream and everything below it.
    // The bits stay set across reset: a chain that was once found damaged is
    // damaged.
    virtual unsigned Damage();
    bool IsDamaged() { return Damage() != kDamageNone; }

    // Builds the decode filters that dict's /Filter and /DecodeParms name over
    // this stream and returns the outermost one, which owns the chain.
    Stream* AddFilters(PdfObject* dict);
    // One new filter over source; an unknown name gives an EOFStream.
    Stream* MakeFilter(const char* name, Stream* source, PdfObject* params);

    // At most this many filters stand in one chain (a deeper chain could
    // exhaust the stack in reset or destruction).
    static constexpr int kMaxFilterChain = 32;
    // The decoded-size budget: a decoder stops (kDamageLimit) after delivering
    // this many bytes in one pass. The calling thread's run's limit when it sets one
    // (RunContext::decodedSizeLimit), else kDefaultDecodedSizeLimit.
    static constexpr uint64_t kDefaultDecodedSizeLimit = uint64_t{1} << 30;
    static uint64_t DecodedSizeLimit();

private:
    int refCount_;
};

// A stream at the bottom of a chain: it delivers stored bytes and holds the
// stream dictionary.
class BaseStream : public Stream {
public:
    // Takes over *dict (a dictionary or null; kind none or a null pointer
    // count as null) and leaves *dict of kind none.
    explicit BaseStream(PdfObject* dict);
    ~BaseStream() override;

    bool mayHoldBinary(bool last) override { return last; }
    BaseStream* getBase() override { return this; }
    Stream* getUndecoded() override { return this; }
    PdfDict* getStreamDict() override;

    // A new base stream over the same data; dict is taken over.
    virtual BaseStream* makeSubStream(uint64_t start, bool limited, uint64_t length,
                                      PdfObject* dict) = 0;
    virtual ByteString* sourceFileName() { return nullptr; }
    virtual uint64_t getStart() = 0;
    virtual void moveStart(int delta) = 0;

protected:
    PdfObject dict_;  // owned; kind dictionary or null
};

// A decode filter over a source stream, which it owns.
class FilterStream : public Stream {
public:
    explicit FilterStream(Stream* source);
    ~FilterStream() override;

    void close() override;
    long long currentPos() override;
    void setPos(uint64_t pos, int dir = 0) override;
    BaseStream* getBase() override;
    Stream* getUndecoded() override;
    PdfDict* getStreamDict() override;
    Stream* getSource() override { return source_; }
    unsigned Damage() override;

protected:
    void MarkDamaged(unsigned bits) { damage_ |= bits; }
    // Decoders that can expand their input call these: StartBudget in reset,
    // ChargeOutput for every n bytes they are about to deliver. ChargeOutput
    // answers false (once reported, kDamageLimit set) when the budget is spent.
    void StartBudget() { produced_ = 0; }
    bool ChargeOutput(uint64_t n);
    // Appends name to the source's FilterNames; null when the source's is.
    ByteString* AppendFilterName(const char* name);
    // psFilterText for a filter whose own text is ownText at level minLevel.
    ByteString* PsFilterTextWith(int psLevel, int minLevel, const char* indent,
                                 const char* ownText);

    Stream* source_;

private:
    unsigned damage_ = kDamageNone;
    uint64_t produced_ = 0;
};
