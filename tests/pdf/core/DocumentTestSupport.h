// Helpers of the document tests: small PDF files assembled in memory, documents
// opened from bytes, and a recorder of the library's messages.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/RunReportSink.h"

namespace pdftest {

// Collects every message reported while it lives.
class MessageRecorder {
public:
    // sink_ is declared after messages_, so it is built after messages_ and destroyed before it,
    // and no callback can reach a destroyed vector.
    MessageRecorder() : sink_(&Record, this) {}

    struct Message {
        ErrorCategory category;
        // The position is kept exactly as the library reports it.
        long long position;
        std::string text;
    };
    const std::vector<Message>& Messages() const { return messages_; }
    // Count needs an exact text match, while CountContaining below counts every message that holds
    // the fragment.
    int Count(const std::string& text) const {
        int n = 0;
        for (const Message& m : messages_) n += m.text == text;
        return n;
    }
    int CountContaining(const std::string& part) const {
        int n = 0;
        for (const Message& m : messages_) n += m.text.find(part) != std::string::npos;
        return n;
    }
    // The returned pointer points into messages_, so any later message may reallocate the vector
    // and invalidate it.
    const Message* Find(const std::string& text) const {
        for (const Message& m : messages_) {
            if (m.text == text) return &m;
        }
        return nullptr;
    }
    std::string All() const {
        std::string s;
        for (const Message& m : messages_) s += m.text + "\n";
        return s;
    }

private:
    // data must be the MessageRecorder given to the sink, and message must be non-null because it
    // is copied into a std::string.
    static void Record(void* data, ErrorCategory category, long long position,
                       const char* message) {
        static_cast<MessageRecorder*>(data)->messages_.push_back({category, position, message});
    }
    std::vector<Message> messages_;
    pdftest::RunReportSink sink_;
};

// A PDF assembled from numbered object bodies with a classic cross-reference table.
struct PdfBuilder {
    // The second header line holds bytes above 127, the usual PDF marker for a binary file.
    std::string header = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::pair<int, std::string>> objects;  // (number, body)
    std::string trailerExtra;
    // Build fills offsets and xrefOffset, so tests can patch bytes at known positions afterwards.
    std::map<int, size_t> offsets;
    size_t xrefOffset = 0;

    // Add returns the builder so calls can be chained. If a number is added twice, both bodies are
    // written and offsets keeps the later one.
    PdfBuilder& Add(int num, const std::string& body) {
        objects.emplace_back(num, body);
        return *this;
    }
    // /Length counts only data. The newline added before endstream is not included.
    static std::string StreamBody(const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }

    // Objects are written in the order they were added, followed by one xref subsection covering
    // 0..maxNum. Numbers with no body get free entries, so objects 1 and 3 give /Size 4 with
    // object 2 free. The trailer always names 1 0 R as /Root.
    std::string Build() {
        std::string out = header;
        int maxNum = 0;
        for (const auto& [num, body] : objects) {
            offsets[num] = out.size();
            out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
            maxNum = std::max(maxNum, num);
        }
        xrefOffset = out.size();
        out += "xref\n0 " + std::to_string(maxNum + 1) + "\n0000000000 65535 f \n";
        for (int n = 1; n <= maxNum; ++n) {
            char line[32];
            auto it = offsets.find(n);
            if (it == offsets.end()) {
                std::snprintf(line, sizeof line, "0000000000 65535 f \n");
            } else {
                // Each entry line is 20 bytes: a ten-digit zero-padded offset, a space, a
                // five-digit generation, a space, n, a space and a newline.
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
            }
            out += line;
        }
        // trailerExtra is pasted directly after "1 0 R", so it must begin with a space or a
        // delimiter.
        out += "trailer\n<< /Size " + std::to_string(maxNum + 1) + " /Root 1 0 R" + trailerExtra +
               " >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
        return out;
    }
};

// A document over bytes that it keeps alive.
class MemDocument {
public:
    // bytes_ is declared before doc_, so the MemStream's data exists while the document is built
    // and outlives it. The password ByteStrings are freed as soon as this constructor returns.
    explicit MemDocument(std::string bytes, const char* owner = nullptr, const char* user = nullptr,
                         DocumentGuiData* gui = nullptr, int mode = 0)
        : bytes_(std::move(bytes)) {
        std::unique_ptr<ByteString> ownerPw(owner ? new ByteString(owner) : nullptr);
        std::unique_ptr<ByteString> userPw(user ? new ByteString(user) : nullptr);
        doc_ = std::make_unique<PdfDocument>(
            new MemStream(bytes_.data(), 0, uint32_t(bytes_.size()), nullptr), ownerPw.get(),
            userPw.get(), gui, mode);
    }
    PdfDocument* operator->() { return doc_.get(); }
    PdfDocument* get() { return doc_.get(); }

private:
    std::string bytes_;
    std::unique_ptr<PdfDocument> doc_;
};

// If the file cannot be opened, the result is an empty string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixtures are read from the xref directory under KOMPAX_FIXTURES_DIR.
inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(KOMPAX_FIXTURES_DIR) + "/xref/" + name);
}

// The whole decoded content of a stream, at most limit bytes.
inline std::string ReadStream(Stream* stream, size_t limit = size_t(1) << 30) {
    // The limit is checked before each read, so at most limit bytes are taken. The default of 1 <<
    // 30 stops a stream that never ends.
    std::string out;
    stream->reset();
    for (int c; out.size() < limit && (c = stream->readByte()) >= 0;) out.push_back(char(c));
    stream->close();
    return out;
}

// What PdfObject::Print writes for an object.
inline std::string Printed(const PdfObject& obj) {
    // open_memstream is POSIX. buffer and size are valid only after fclose, and the buffer must be
    // released with free.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    obj.Print(f);
    std::fclose(f);
    std::string s(buffer, size);
    std::free(buffer);
    return s;
}

// A comparable text for an object: its PDF form, or the decoded data of a stream.
inline std::string Describe(const PdfObject& obj) {
    // The "stream:" prefix keeps decoded stream data from ever equalling the printed text of some
    // other object.
    if (obj.IsStream()) return "stream:" + ReadStream(obj.GetStream());
    return Printed(obj);
}

// Only the first occurrence is replaced, and s comes back unchanged if from is absent.
inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace pdftest

namespace pdftest {

// A PDF whose only cross-reference section is an uncompressed cross-reference
// stream (W [1 4 2]); compressed maps object numbers to (object stream, index).
inline std::string BuildWithXrefStream(const std::vector<std::pair<int, std::string>>& objects,
                                       const std::map<int, std::pair<int, int>>& compressed,
                                       const std::string& trailerExtra = "",
                                       const std::string& header = "%PDF-1.5\n") {
    // Object bodies are written as in PdfBuilder. The xref stream itself takes the number one past
    // the highest number in objects or compressed, and it lists its own offset. It has no /Filter,
    // so its rows are raw.
    std::string out = header;
    std::map<int, size_t> offsets;
    int maxNum = 0;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        maxNum = std::max(maxNum, num);
    }
    for (const auto& entry : compressed) maxNum = std::max(maxNum, entry.first);
    int xrefNum = maxNum + 1;
    size_t xrefOffset = out.size();
    offsets[xrefNum] = xrefOffset;
    std::string data;
    // Each row is 7 bytes: the type, then field 2 as four big-endian bytes, then field 3 as two
    // big-endian bytes. For example, (2, 4, 0) writes 02 00 00 00 04 00 00.
    auto put = [&](int type, uint32_t f2, int f3) {
        data.push_back(char(type));
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(char(f2 >> shift));
        data.push_back(char(f3 >> 8));
        data.push_back(char(f3));
    };
    for (int n = 0; n <= xrefNum; ++n) {
        auto c = compressed.find(n);
        auto o = offsets.find(n);
        // A number in compressed gets a type 2 row even if it also has a body. Object 0 is free
        // with generation 65535, and any other missing number is free with generation 0.
        if (c != compressed.end()) {
            put(2, uint32_t(c->second.first), c->second.second);
        } else if (o != offsets.end()) {
            put(1, uint32_t(o->second), 0);
        } else {
            put(0, 0, n == 0 ? 65535 : 0);
        }
    }
    out += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
           " /W [1 4 2] /Root 1 0 R" + trailerExtra + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xrefOffset) + "\n%%EOF\n";
    return out;
}

// The body of an object stream holding the given (number, object text) pairs.
inline std::string ObjectStreamBody(const std::vector<std::pair<int, std::string>>& members,
                                    const std::string& extraDict = "") {
    // Each header pair is the number and its offset counted from the start of the body part, and
    // /First is the header length. For example, (3,"<<>>") and (4,"5") give the head "3 0 4 5 ",
    // the body "<<>> 5 " and /First 8.
    std::string head, body;
    for (const auto& [num, text] : members) {
        head += std::to_string(num) + " " + std::to_string(body.size()) + " ";
        body += text + " ";
    }
    return PdfBuilder::StreamBody("/Type /ObjStm /N " + std::to_string(members.size()) +
                                      " /First " + std::to_string(head.size()) + " " + extraDict,
                                  head + body);
}

}  // namespace pdftest
