// Builds whole PDF objects (arrays, dictionaries, references, stream objects)
// from the lexer's tokens with a look-ahead of two, decrypting strings and
// streams when given a file key.
#pragma once

#include <cstdint>

#include "pdf/core/PdfObject.h"

class CrossRefTable;
class PdfLexer;
class Stream;

// What the parser asks of the cross-reference table it reads objects for. The
// table implements it and hands itself to the parsers it makes; a parser
// without hooks (the table rebuild's trailer reader, content streams, tests)
// runs no strict checks and knows no recorded stream ends.
class PdfParserTableHooks {
public:
    // The owning document was opened in the strict conformance mode.
    virtual bool IsStrictConformance() = 0;
    // The smallest recorded stream end at or after streamStart (files whose
    // table was rebuilt by scanning); false when none is recorded.
    virtual bool GetStreamEnd(uint64_t streamStart, uint64_t* streamEnd) = 0;

protected:
    ~PdfParserTableHooks() = default;
};

class PdfParser {
public:
    // Containers nest at most this deep; deeper "[" and "<<" come back as plain
    // commands. A stream's /Length lookup counts one more level.
    static constexpr int kMaxDepth = 500;

    // Takes over lexer and reads the first two tokens. table binds the arrays
    // and dictionaries made and resolves an indirect /Length; it and hooks may
    // be null.
    PdfParser(CrossRefTable* table, PdfLexer* lexer, bool allowStreams,
              PdfParserTableHooks* hooks = nullptr);
    ~PdfParser();
    PdfParser(const PdfParser&) = delete;
    PdfParser& operator=(const PdfParser&) = delete;

    // The next object into out (which must hold nothing); returns out.
    // simpleOnly makes "[" and "<<" come back as commands. With a fileKey,
    // strings and streams are decrypted for object (objNum, objGen) with the
    // cipher encAlgorithm (CipherKind) and keyLength key bytes.
    PdfObject* GetObject(PdfObject* out, bool simpleOnly = false, const uint8_t* fileKey = nullptr,
                         int encAlgorithm = 0, int keyLength = 0, int objNum = 0, int objGen = 0,
                         int recursion = 0);

    // Advances the tokens (current takes the look-ahead's place).
    void Shift();
    // The lexer's position.
    long long GetPos();

    PdfLexer* GetLexer() { return lexer_; }
    // The tokens, for the cross-reference reader.
    const PdfObject& GetCurrent() const { return current_; }
    const PdfObject& GetLookAhead() const { return lookAhead_; }
    // The lexer's skipped-byte count as it stood at the start of the last
    // GetObject: the whitespace before the look-ahead token.
    int GetLookAheadSkipped() const { return lookAheadSkipped_; }

    // A missing or misplaced "endstream" is looked for at most this far past
    // the start of the stream data.
    static constexpr uint32_t kMaxEndstreamSearch = 256u << 20;

private:
    Stream* MakeStream(PdfObject* dict, const uint8_t* fileKey, int encAlgorithm, int keyLength,
                       int objNum, int objGen, int recursion);
    bool IsStrict() { return hooks_ && hooks_->IsStrictConformance(); }
    // Rereads both tokens from the lexer's current position.
    void Refill();

    CrossRefTable* table_;
    PdfLexer* lexer_;
    bool allowStreams_;
    PdfParserTableHooks* hooks_;
    PdfObject current_;
    PdfObject lookAhead_;
    int inlineImageState_ = 0;
    int lookAheadSkipped_ = 0;
};
