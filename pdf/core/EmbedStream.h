// A base stream that reads on from the current position of another stream:
// the data of an inline image, or the objects of an object stream. The source
// is not owned and not rewound.
#pragma once

#include "pdf/core/Stream.h"

class EmbedStream : public BaseStream {
public:
    // When limited, at most length bytes are read from source. dict is taken over.
    EmbedStream(Stream* source, PdfObject* dict, bool limited, uint32_t length);

    StreamKind getStreamKind() override { return source_->getStreamKind(); }
    void reset() override {}
    int readByte() override;
    int peekByte() override;
    long long currentPos() override { return source_->currentPos(); }
    void setPos(uint64_t pos, int dir = 0) override;
    BaseStream* makeSubStream(uint64_t start, bool limited, uint64_t length,
                              PdfObject* dict) override;
    uint64_t getStart() override;
    void moveStart(int delta) override;

private:
    Stream* source_;
    bool limited_;
    uint32_t remaining_;
};
