// Drives the lexer and parser: byte 0 chooses how the rest is read (as file
// objects with stream objects, as content streams split in two, in the strict
// conformance mode, or encrypted), the rest is the PDF text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz/FuzzRun.h"
#include "pdf/core/DecryptStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfLexer.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/PdfParser.h"
#include "pdf/core/Stream.h"

namespace {

class Hooks : public PdfParserTableHooks {
public:
    explicit Hooks(uint32_t end) : end_(end) {}
    bool IsStrictConformance() override { return true; }
    bool GetStreamEnd(uint64_t streamStart, uint64_t* streamEnd) override {
        if (end_ < streamStart) return false;
        *streamEnd = end_;
        return true;
    }

private:
    uint32_t end_;
};

// Reads what an object holds, as the engine would: every stream to its end
// (decoded and undecoded), arrays and dictionaries item by item.
void Consume(const PdfObject& obj, int depth) {
    if (depth > 600) return;
    if (obj.IsStream()) {
        Stream* s = obj.GetStream();
        for (Stream* which : {s, s->getUndecoded()}) {
            which->reset();
            for (int i = 0; i < (1 << 20) && which->readByte() >= 0; ++i) {
            }
            which->close();
        }
        if (ByteString* names = s->FilterNames()) delete names;
    } else if (obj.IsArray()) {
        for (int i = 0; i < obj.ArrayGetLength(); ++i) {
            PdfObject item;
            obj.ArrayGetNoFetch(i, &item);
            Consume(item, depth + 1);
            item.Free();
        }
    } else if (obj.IsDict()) {
        for (int i = 0; i < obj.DictGetLength(); ++i) {
            PdfObject value;
            obj.DictValueAtNoFetch(i, &value);
            Consume(value, depth + 1);
            value.Free();
        }
    }
}

void ParseAll(PdfParser* parser, bool simpleOnly, const uint8_t* key, int cipher) {
    for (int n = 0; n < 20000; ++n) {
        PdfObject obj;
        parser->GetObject(&obj, simpleOnly, key, cipher, 5, 3, 0);
        const bool end = obj.IsEOF();
        Consume(obj, 0);
        obj.Free();
        if (end) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run(4 << 20);
    if (size < 1) return 0;
    const int mode = data[0] % 6;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const uint32_t length = static_cast<uint32_t>(size - 1);
    static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    switch (mode) {
        case 0:
        case 1: {  // file objects, with and without containers
            PdfParser parser(nullptr,
                             new PdfLexer(nullptr, new MemStream(text, 0, length, nullptr)), true);
            ParseAll(&parser, mode == 1, nullptr, 0);
            break;
        }
        case 2: {  // strict mode with a recorded stream end
            Hooks hooks(length / 2);
            PdfParser parser(nullptr,
                             new PdfLexer(nullptr, new MemStream(text, 0, length, nullptr)), true,
                             &hooks);
            ParseAll(&parser, false, nullptr, 0);
            break;
        }
        case 3: {  // content: two streams, tokens never spanning them
            PdfObject contents;
            contents.InitArray(nullptr);
            PdfObject a, b;
            a.InitStream(new MemStream(text, 0, length / 2, nullptr));
            b.InitStream(new MemStream(text, length / 2, length - length / 2, nullptr));
            contents.GetArray()->Add(a);
            contents.GetArray()->Add(b);
            PdfParser parser(nullptr, PdfLexer::CreateFromContents(nullptr, &contents), false);
            contents.Free();
            ParseAll(&parser, false, nullptr, 0);
            break;
        }
        case 4:
        case 5: {  // encrypted with RC4 or AES
            PdfParser parser(nullptr,
                             new PdfLexer(nullptr, new MemStream(text, 0, length, nullptr)), true);
            ParseAll(&parser, false, kKey, mode == 4 ? kCipherRC4 : kCipherAES);
            break;
        }
    }
    return 0;
}
