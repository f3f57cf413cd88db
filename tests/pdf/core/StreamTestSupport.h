// Helpers shared by the stream and filter tests: chains over bytes in memory,
// reading a chain to its end, and capturing the library's error reports.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "tests/pdf/core/RunReportSink.h"

namespace streamtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Hex text (two digits a byte, no separators) to raw bytes and back.
inline std::string HexToString(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}
inline Bytes FromHex(const std::string& hex) {
    return ToBytes(HexToString(hex));
}
inline std::string ToHex(const uint8_t* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Compressed by zlib (the reference, not our encoder) with its default settings.
inline Bytes Zlib(const Bytes& in) {
    uLongf n = compressBound(in.size());
    Bytes out(n);
    compress(out.data(), &n, in.data(), in.size());
    out.resize(n);
    return out;
}

// The filter names a stream chain reports, or "<null>" when it reports none.
inline std::string Names(Stream* s) {
    ByteString* n = s->FilterNames();
    std::string out = n ? n->GetCString() : "<null>";
    delete n;
    return out;
}

inline Bytes ReadFixture(const std::string& relative) {
    std::ifstream in(std::string(KOMPAX_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects every report while alive.
class ErrorCapture {
public:
    struct Report {
        ErrorCategory category;
        long long position;
        std::string message;
    };
    ErrorCapture() : sink_(&ErrorCapture::Receive, this) {}
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    const std::vector<Report>& reports() const { return reports_; }
    // All messages in order, separated by '|'.
    std::string Joined() const {
        std::string s;
        for (const Report& r : reports_) {
            if (!s.empty()) s += "|";
            s += r.message;
        }
        return s;
    }
    int Count(const std::string& message) const {
        int n = 0;
        for (const Report& r : reports_) n += r.message == message;
        return n;
    }

private:
    static void Receive(void* data, ErrorCategory category, long long position,
                        const char* message) {
        static_cast<ErrorCapture*>(data)->reports_.push_back({category, position, message});
    }
    std::vector<Report> reports_;
    pdftest::RunReportSink sink_;
};

// A name object, a dictionary object built from (key, value) pairs.
inline PdfObject Name(const char* n) {
    PdfObject o;
    o.InitName(n);
    return o;
}
inline PdfObject Int(int i) {
    PdfObject o;
    o.InitInt(i);
    return o;
}
inline PdfObject Dict(std::vector<std::pair<const char*, PdfObject>> entries) {
    PdfObject d;
    d.InitDict(nullptr);
    for (auto& e : entries) d.DictAdd(MemCopyString(e.first), e.second);
    return d;
}
inline PdfObject Array(std::vector<PdfObject> items) {
    PdfObject a;
    a.InitArrayNoXref();
    for (auto& i : items) a.ArrayAdd(i);
    return a;
}

// Owns the encoded bytes and the chain built over them from a stream
// dictionary.
class Chain {
public:
    // dict is taken over.
    Chain(Bytes data, PdfObject dict) : data_(std::move(data)) {
        PdfObject copy;
        dict.Copy(&copy);
        base_ = new MemStream(reinterpret_cast<const char*>(data_.data()), 0,
                              static_cast<uint32_t>(data_.size()), &copy);
        stream_ = base_->AddFilters(&dict);
        dict.Free();
    }
    // One filter over the data, with a parameters dictionary (taken over).
    Chain(Bytes data, const char* filter, PdfObject params = PdfObject())
        : Chain(std::move(data), MakeDict(filter, params)) {}
    ~Chain() { delete stream_; }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    Stream* stream() { return stream_; }
    Stream* operator->() { return stream_; }

    Bytes ReadAll(size_t cap = size_t{1} << 30) {
        Bytes out;
        stream_->reset();
        int c;
        while (out.size() < cap && (c = stream_->readByte()) >= 0)
            out.push_back(static_cast<uint8_t>(c));
        stream_->close();
        return out;
    }

private:
    static PdfObject MakeDict(const char* filter, PdfObject params) {
        std::vector<std::pair<const char*, PdfObject>> e;
        e.emplace_back("Filter", Name(filter));
        if (!params.IsNone()) e.emplace_back("DecodeParms", params);
        return Dict(std::move(e));
    }

    Bytes data_;
    Stream* base_;
    Stream* stream_;
};

// Writes deflate bit streams by hand: plain values least significant bit
// first, Huffman codes most significant bit first.
class BitWriter {
public:
    void Bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void Byte(uint8_t b) {
        Align();
        out_.push_back(b);
    }
    void Align() { count_ = 0; }
    Bytes Take() { return out_; }

private:
    void Bit(uint32_t b) {
        if (count_ == 0) out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(b << count_);
        count_ = (count_ + 1) & 7;
    }
    Bytes out_;
    int count_ = 0;
};

}  // namespace streamtest
