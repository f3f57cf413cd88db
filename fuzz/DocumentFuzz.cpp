// Opens a document from hostile bytes as the engine would and reads everything:
// every object, every stream to its end (decoded and undecoded), every page, and
// the optional-content visibility of every object. Byte 0 chooses the passwords
// and the conformance mode; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzRun.h"
#include "pdf/core/ByteString.h"
#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfPage.h"
#include "pdf/core/Stream.h"

namespace {

void Drain(Stream* stream) {
    stream->reset();
    while (stream->readByte() >= 0) {
    }
    stream->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Keep single inputs fast: a few megabytes of decoded data per stream.
    FuzzRun run(4u << 20);
    const uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    ByteString user("user"), owner("owner");
    const ByteString* ownerPw = (mode & 1) ? &owner : nullptr;
    const ByteString* userPw = (mode & 2) ? &user : nullptr;
    int conformance = (mode & 4) ? PdfDocument::kStrictConformance : 0;
    PdfDocument doc(new MemStream(bytes.data(), 0, uint32_t(bytes.size()), nullptr), ownerPw,
                    userPw, nullptr, conformance);
    if (!doc.IsOk()) return 0;
    CrossRefTable* table = doc.GetXRef();
    OptionalContent* oc = doc.GetOptionalContent();
    int last = table->GetLast();
    for (int num = 0; num <= last && num < 20000; ++num) {
        const CrossRefEntry* entry = table->GetEntry(num);
        if (!entry) break;
        PdfObject obj;
        table->Fetch(num, entry->type == xrefEntryCompressed ? 0 : entry->gen, &obj);
        if (obj.IsStream()) {
            Drain(obj.GetStream());
            Drain(obj.GetStream()->getUndecoded());
        }
        PdfObject ref;
        ref.InitRef(num, entry->gen);
        bool visible = true;
        if (oc) oc->CheckVisibility(&ref, &visible);
        obj.Free();
    }
    DocCatalog* catalog = doc.GetCatalog();
    for (int n = 1; n <= doc.GetNumPages() && n <= 2000; ++n) {
        PdfPage* page = catalog->GetPage(n);
        if (page) (void)page->GetMediaBox();
        (void)catalog->GetPageRef(n);
    }
    table->AddEntry();
    return 0;
}
