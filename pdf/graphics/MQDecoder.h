// The binary adaptive arithmetic (MQ) decoder shared by the JBIG2 and JPEG 2000
// decoders, with the JBIG2 integer and symbol-ID procedures on top of it.
#pragma once

#include <cstdint>
#include <vector>

class Stream;

// Adaptive probability states, one byte per context: (state index << 1) | MPS.
class MQDecoderStats {
public:
    explicit MQDecoderStats(int contextSize);

    void reset();
    MQDecoderStats* copy() const;
    // Takes the contents of stats, which must have the same size.
    void copyFrom(const MQDecoderStats& stats);
    void setEntry(uint32_t cx, int index, int mps);
    int getContextSize() const { return static_cast<int>(cxTab_.size()); }

private:
    friend class MQDecoder;
    std::vector<uint8_t> cxTab_;
};

class MQDecoder {
public:
    MQDecoder() = default;

    void SetStream(Stream* str) { str_ = str; }
    // Begins a new codeword (an arithmetic-coded region or a code-block).
    void Start();
    // Continues the codeword in dataLenA more bytes (the next codeword segment).
    void Restart(int dataLenA);
    // With the limit flag on, reads and drops what is left of the limited data.
    void Cleanup();

    int DecodeBit(uint32_t context, MQDecoderStats* stats);
    // The JBIG2 integer procedure; false for the out-of-band value.
    bool DecodeInt(int* x, MQDecoderStats* stats);
    // The JBIG2 symbol-ID procedure over codeLen bits.
    uint32_t DecodeIAID(int codeLen, MQDecoderStats* stats);

    // With the limit flag on, at most dataLen more bytes are read from the
    // stream; 0xFF stands in for the rest.
    void SetLimit(bool on) { limitStream_ = on; }
    bool GetLimit() const { return limitStream_; }
    void SetDataLen(int len) { dataLen_ = len; }
    int GetDataLen() const { return dataLen_; }
    // How many 0xFF bytes Start and byte input have made up since Start for
    // data that had ended (or stopped at a marker): a codeword that goes on
    // for long after its data has run dry is broken.
    int GetMadeUpBytes() const { return madeUp_; }

private:
    uint32_t ReadByte();
    int DecodeIntBit(MQDecoderStats* stats);
    void ByteIn();

    uint32_t buf0_ = 0;
    uint32_t buf1_ = 0;
    uint32_t c_ = 0;
    uint32_t a_ = 0;
    int ct_ = 0;
    uint32_t prev_ = 0;
    uint32_t lastByte_ = 0;  // the last byte really read (for Restart)
    Stream* str_ = nullptr;
    int dataLen_ = 0;
    int madeUp_ = 0;
    bool limitStream_ = false;
};
