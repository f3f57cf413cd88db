/*
 * Opens a PDF document from a named file or a given stream, then runs the loading sequence in
 * Setup: header check, an end-marker check in strict conformance mode, cross-reference table,
 * encryption, catalog, and finally the outline and optional content. A failing step records a code
 * in errCode_ and stops the sequence. LoadCatalog retries once after rebuilding the
 * cross-reference table by scanning, redoing the encryption step if it has not yet been done. The
 * destructor frees the objects built from the catalog and table first, then the table, then the
 * stream, and the file last.
 */
#include "pdf/core/PdfDocument.h"

#include <charconv>
#include <cstring>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/DocCatalog.h"
#include "pdf/core/FileStream.h"
#include "pdf/core/FileUtil.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/Outline.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/SecurityHandler.h"
#include "pdf/core/Stream.h"

namespace {

// Only these four split header words; a form feed or NUL counts as part of a word.
bool IsHeaderSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

PdfDocument::PdfDocument(ByteString* fileName, const ByteString* ownerPassword,
                         const ByteString* userPassword, DocumentGuiData* guiData,
                         int conformanceMode)
    : fileName_(fileName), guiData_(guiData), conformanceMode_(conformanceMode) {
    // Each byte becomes one char16_t, with no UTF-8 decoding: a two-byte UTF-8 character gives two
    // units.
    for (int i = 0; i < fileName_->GetLength(); ++i) {
        fileNameWide_.push_back(char16_t(static_cast<unsigned char>(fileName_->GetChar(i))));
    }
    // Exactly the name given: on a case-sensitive file system another spelling of
    // the name is another file. Only a regular file is read: a folder has no bytes to
    // repair from, and a device or pipe never ends (or never opens).
    file_ = OpenRegularFileUtf8(fileName_->GetCString());
    // Setup is not run on this path, so no table, catalog or outline exists.
    if (!file_) {
        ReportLibraryError(errIO, -1, "Couldn't open file '{0:t}'", fileName_.get());
        errCode_ = docErrOpenFile;
        return;
    }
    stream_ = new FileStream(file_, 0, false, 0, nullptr);
    ok_ = Setup(ownerPassword, userPassword);
}

PdfDocument::PdfDocument(BaseStream* stream, const ByteString* ownerPassword,
                         const ByteString* userPassword, DocumentGuiData* guiData,
                         int conformanceMode)
    : stream_(stream), guiData_(guiData), conformanceMode_(conformanceMode) {
    // Setup serves both constructors; here the caller supplies the stream and file_ is not opened.
    ok_ = Setup(ownerPassword, userPassword);
}

PdfDocument::~PdfDocument() {
    // The optional content and outline go first because they were built from the catalog and the
    // table.
    optionalContent_.reset();
    outline_.reset();
    catalog_.reset();
    table_.reset();
    // release answers the holders left; only the last one deletes the stream, before the file
    // under it is closed.
    if (stream_ && stream_->release() == 0) delete stream_;
    if (file_) std::fclose(file_);
}

int PdfDocument::GetNumPages() const {
    return catalog_ ? catalog_->GetNumPages() : 0;
}

bool PdfDocument::Setup(const ByteString* ownerPassword, const ByteString* userPassword) {
    // Rewinds so that the header scan starts at the first byte.
    stream_->reset();
    CheckHeader();
    if (conformanceMode_ == kStrictConformance) CheckEofMarker();

    table_ = std::make_unique<CrossRefTable>(stream_, this);
    if (!table_->IsOk()) {
        ReportLibraryError(errSyntaxError, -1, "Couldn't read xref table");
        errCode_ = table_->GetErrorCode();
        return false;
    }
    // pdfVersion_ stays 0 when no header or no parsable number was found; cross-reference streams
    // need version 1.5.
    if (pdfVersion_ <= 0) {
        // Never let a missing header turn into "%PDF-0.0" when the file is written again.
        pdfVersion_ = table_->HasXrefStreams() ? 1.5 : 1.4;
    }
    if (int code = CheckEncryption(ownerPassword, userPassword)) {
        errCode_ = code;
        return false;
    }
    // Runs after the encryption step, which may already have set the table's keys.
    table_->IndexRebuiltObjectStreams();
    if (!LoadCatalog(ownerPassword, userPassword)) {
        // LoadCatalog may have set an encryption code already; only without one does the generic
        // bad-catalog code apply.
        if (errCode_ == docErrNone) {
            ReportLibraryError(errSyntaxError, -1, "Couldn't read page catalog");
            errCode_ = docErrBadCatalog;
        }
        return false;
    }
    // catalog_ is known good here, since LoadCatalog returned true.
    outline_ = std::make_unique<DocOutline>(catalog_->GetOutlines(), table_.get());
    optionalContent_ = std::make_unique<OptionalContent>(this);
    return true;
}

bool PdfDocument::LoadCatalog(const ByteString* ownerPassword, const ByteString* userPassword) {
    catalog_ = std::make_unique<DocCatalog>(this);
    if (catalog_->IsOk()) return true;
    // Shifted offsets and stale sections leave the catalog or page tree unreadable
    // although the objects are in the file: scan for them once.
    catalog_.reset();
    // Only one rebuild: if the table was already rebuilt, or the scan fails, loading stops.
    if (table_->WasRebuilt() || !table_->RebuildFromScan()) return false;
    // An encryption step already done is not repeated; otherwise the rebuilt trailer is checked
    // for /Encrypt.
    if (!table_->IsEncrypted()) {
        if (int code = CheckEncryption(ownerPassword, userPassword)) {
            errCode_ = code;
            return false;
        }
        table_->IndexRebuiltObjectStreams();
    }
    catalog_ = std::make_unique<DocCatalog>(this);
    return catalog_->IsOk();
}

void PdfDocument::CheckHeader() {
    pdfVersion_ = 0;
    unsigned char header[1024];
    int n = 0;
    // Reads up to 1024 bytes; a shorter file stops at its end with n bytes.
    for (; n < 1024; ++n) {
        int c = stream_->readByte();
        if (c < 0) break;
        header[n] = static_cast<unsigned char>(c);
    }
    // Padding with 0xFF makes the digit test below fail when the marker ends exactly at byte n.
    for (int i = n; i < 1024; ++i) header[i] = 0xFF;
    int at = -1;
    // The marker must start within the bytes read, at offset 1018 at most.
    for (int i = 0; i + 5 <= n && i <= 1018; ++i) {
        if (std::memcmp(header + i, "%PDF-", 5) == 0) {
            at = i;
            break;
        }
    }
    // In strict mode a marker anywhere but offset 0, or no marker at all, is reported.
    if (conformanceMode_ == kStrictConformance && at != 0) {
        ReportLibraryError(errPdfA, -1, "Document does not start with % character");
    }
    if (at < 0) {
        ReportLibraryError(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    // Moves the stream's start to the marker, so the bytes before it are skipped.
    stream_->moveStart(at);
    headerFound_ = true;

    // Words are split by blanks, tabs and line ends within the bytes read.
    int p = at + 5;
    // The lambda advances the shared position p, so each call returns the next word.
    auto nextWord = [&](int* begin, int* end) {
        while (p < n && IsHeaderSpace(header[p])) ++p;
        if (p >= n) return false;
        *begin = p;
        while (p < n && !IsHeaderSpace(header[p])) ++p;
        *end = p;
        return true;
    };
    int begin, end;
    if (!nextWord(&begin, &end)) {
        ReportLibraryError(errSyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    const char* word = reinterpret_cast<const char*>(header + begin);
    double version = 0;
    // from_chars reads the leading number and leaves version at 0 on failure: "1.7" gives 1.7,
    // "1.4abc" gives 1.4, "abc" gives 0.
    std::from_chars(word, word + (end - begin), version);
    pdfVersion_ = version;
    // The 1.7001 bound lets 1.7 pass despite rounding while "2.0" warns; "%PDF- 1.4" also warns,
    // since a blank follows the marker.
    if (!(header[at + 5] >= '0' && header[at + 5] <= '9') || version > 1.7001) {
        ByteString text(word, end - begin, 0);
        ReportLibraryError(errSyntaxWarning, -1,
                           "PDF version {0:t} -- ostrel supports version {1:s} (continuing anyway)",
                           &text, "1.7");
    }
    if (conformanceMode_ == kStrictConformance && nextWord(&begin, &end)) {
        // The next word must be % followed by four bytes of 128 or more.
        bool binaryComment = end - begin >= 5 && header[begin] == '%';
        for (int i = 1; binaryComment && i < 5; ++i) binaryComment = header[begin + i] >= 128;
        if (!binaryComment) {
            ReportLibraryError(errPdfA, -1,
                               "File header line not followed by % and 4 characters > 127");
        }
    }
}

void PdfDocument::CheckEofMarker() {
    unsigned char tail[20];
    // Reads the file's tail for the %%EOF test below.
    stream_->setPos(20, -1);
    int n = 0;
    for (; n < 20; ++n) {
        int c = stream_->readByte();
        if (c < 0) break;
        tail[n] = static_cast<unsigned char>(c);
    }
    int k = n - 1;
    while (k >= 0 && (tail[k] == '\r' || tail[k] == '\n')) --k;
    // With a tail ending "%%EOF\r\n", k lands on the F and the five bytes ending there are
    // compared.
    if (!(k >= 6 && std::memcmp(tail + k - 4, "%%EOF", 5) == 0)) {
        ReportLibraryError(errPdfA, -1, "Data after last EOF marker.");
    }
}

int PdfDocument::CheckEncryption(const ByteString* ownerPassword, const ByteString* userPassword) {
    PdfObject encrypt;
    table_->GetTrailerDict()->DictLookup("Encrypt", &encrypt);
    // No /Encrypt dictionary means an unencrypted document.
    if (!encrypt.IsDict()) {
        encrypt.Free();
        return docErrNone;
    }
    int result = docErrNone;
    SecurityHandler* handler = SecurityHandler::Create(this, &encrypt);
    if (!handler) {
        result = docErrEncryptionUnsupported;
    } else if (handler->HasNoEncryption()) {
        result = docErrNone;
    } else if (!handler->IsSupported()) {
        // Asking for passwords again would be pointless: no password can open it.
        result = docErrEncryptionUnsupported;
    } else if (!handler->CheckPasswords(ownerPassword, userPassword)) {
        // Wrong passwords give docErrEncrypted, kept apart from unsupported encryption so that a
        // caller can ask again.
        result = docErrEncrypted;
    } else {
        // Only on this path do the keys and permissions reach the table.
        table_->SetEncryption(handler->PermissionFlags(), handler->OwnerPasswordMatched(),
                              handler->FileKey(), handler->FileKeyLength(),
                              handler->EncryptionVersion(), handler->CipherKind(),
                              handler->EncryptMetadata());
    }
    // The handler is deleted on every path once the table has what it needs.
    delete handler;
    encrypt.Free();
    // Only unsupported encryption is reported here; wrong passwords are left to the caller.
    if (result == docErrEncryptionUnsupported) {
        ReportLibraryError(errUnimplemented, -1, "The document's encryption is not supported");
    }
    return result;
}
