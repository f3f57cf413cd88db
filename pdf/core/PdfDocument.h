// An open PDF file: its header, cross-reference table, decryption, catalog, outline
// and optional-content configuration.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pdf/core/ByteString.h"

class BaseStream;
class CrossRefTable;
class DocCatalog;
class DocOutline;
class OptionalContent;

// What a window program offers the document while it opens: a password prompt. The
// engine opens documents without one.
class DocumentGuiData {
public:
    virtual ~DocumentGuiData() = default;
    // A new heap string with the password the user typed, or null when cancelled.
    virtual ByteString* AskPassword() = 0;
};

// PdfDocument::GetErrorCode values.
enum DocErrorCode {
    docErrNone = 0,
    docErrOpenFile = 1,    // the file cannot be opened
    docErrBadCatalog = 2,  // the catalog cannot be read
    docErrDamaged = 3,     // damaged beyond repair
    docErrEncrypted = 4,   // the passwords given do not open it
    // Encrypted with a handler or revision this library cannot decrypt (AES-256,
    // unknown handlers, broken encryption dictionaries): no password will help.
    docErrEncryptionUnsupported = 5,
};

class PdfDocument {
public:
    // The strict conformance mode, which adds the header and end-of-file findings.
    static constexpr int kStrictConformance = 4;

    // Opens the file named fileName (taken over; exactly that name). Passwords may be
    // null; they stay the caller's. guiData may be null.
    PdfDocument(ByteString* fileName, const ByteString* ownerPassword,
                const ByteString* userPassword, DocumentGuiData* guiData = nullptr,
                int conformanceMode = 0);
    // Reads the document from a base stream (taken over), e.g. a MemStream over
    // bytes that the caller keeps alive.
    PdfDocument(BaseStream* stream, const ByteString* ownerPassword, const ByteString* userPassword,
                DocumentGuiData* guiData = nullptr, int conformanceMode = 0);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool IsOk() const { return ok_; }
    int GetErrorCode() const { return errCode_; }

    // Null for a document read from a stream.
    const ByteString* GetFileName() const { return fileName_.get(); }
    const std::u16string& GetFileNameWide() const { return fileNameWide_; }
    BaseStream* GetBaseStream() const { return stream_; }
    DocumentGuiData* GetGuiData() const { return guiData_; }
    int GetConformanceMode() const { return conformanceMode_; }

    // The version of the "%PDF-" header. A file without a readable header counts as
    // 1.4 (1.5 when it has cross-reference streams), never 0.
    double GetPdfVersion() const { return pdfVersion_; }
    bool HasPdfHeader() const { return headerFound_; }

    CrossRefTable* GetXRef() const { return table_.get(); }
    DocCatalog* GetCatalog() const { return catalog_.get(); }
    DocOutline* GetOutline() const { return outline_.get(); }
    OptionalContent* GetOptionalContent() const { return optionalContent_.get(); }
    int GetNumPages() const;

private:
    bool Setup(const ByteString* ownerPassword, const ByteString* userPassword);
    void CheckHeader();
    void CheckEofMarker();
    // docErrNone, docErrEncrypted or docErrEncryptionUnsupported.
    int CheckEncryption(const ByteString* ownerPassword, const ByteString* userPassword);
    // Builds the catalog; on failure rebuilds the table by scanning and tries once more.
    bool LoadCatalog(const ByteString* ownerPassword, const ByteString* userPassword);

    std::unique_ptr<ByteString> fileName_;
    std::u16string fileNameWide_;
    std::FILE* file_ = nullptr;
    BaseStream* stream_ = nullptr;
    DocumentGuiData* guiData_;
    double pdfVersion_ = 0;
    bool headerFound_ = false;
    std::unique_ptr<CrossRefTable> table_;
    std::unique_ptr<DocCatalog> catalog_;
    std::unique_ptr<DocOutline> outline_;
    std::unique_ptr<OptionalContent> optionalContent_;
    bool ok_ = false;
    int errCode_ = docErrNone;
    int conformanceMode_;
};
