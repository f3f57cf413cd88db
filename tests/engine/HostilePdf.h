// Hostile PDF files made on the fly (a few hundred KB each, expanding to hundreds of MiB or
// tens of millions of values): the engine must end each run with a result, in seconds and in
// bounded memory, and go on with the next.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace hostile {

// Deflates what produce hands out, chunk by chunk (produce answers false when done).
inline std::string Deflate(const std::function<bool(std::string&)>& produce, int level = 9) {
    z_stream z{};
    deflateInit(&z, level);
    std::string out, chunk;
    std::vector<unsigned char> buf(1 << 16);
    bool more = true;
    while (more) {
        chunk.clear();
        more = produce(chunk);
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = uInt(chunk.size());
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        int rc;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// count copies of unit, deflated.
inline std::string DeflatedRepeat(const std::string& head, const std::string& unit, long long count,
                                  const std::string& tail) {
    long long left = count;
    bool headDone = false;
    return Deflate([&](std::string& chunk) {
        if (!headDone) {
            chunk = head;
            headDone = true;
        }
        const long long n = std::min<long long>(left, (1 << 20) / (long long)unit.size() + 1);
        chunk.reserve(chunk.size() + size_t(n) * unit.size());
        for (long long i = 0; i < n; ++i) chunk += unit;
        left -= n;
        if (left > 0) return true;
        chunk += tail;
        return false;
    });
}

// A file of numbered objects (bodies for 1..n, empty for none) and a cross-reference stream;
// compressed maps an object number to (object stream number, index) for objects stored in
// object streams.
struct Builder {
    std::vector<std::string> bodies;            // index 0 is object 1
    std::vector<std::pair<int, int>> inStream;  // per object: (stream, index) or (0, 0)

    int Add(const std::string& body) {
        bodies.push_back(body);
        inStream.emplace_back(0, 0);
        return int(bodies.size());
    }
    int AddStream(const std::string& dict, const std::string& data) {
        return Add(dict.substr(0, dict.rfind(">>")) + " /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream");
    }
    // A compressed object at the next number, inside object stream stm.
    int AddCompressed(int stm, int index) {
        bodies.emplace_back();
        inStream.emplace_back(stm, index);
        return int(bodies.size());
    }

    std::string Bytes(bool xrefStream, const std::string& trailerExtra = "") const {
        std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < bodies.size(); ++i) {
            offsets.push_back(pdf.size());
            if (inStream[i].first) continue;
            pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
        }
        const size_t x = pdf.size();
        const size_t size = bodies.size() + (xrefStream ? 2 : 1);
        if (!xrefStream) {
            pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
            for (size_t o : offsets) {
                char line[32];
                std::snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
                pdf += line;
            }
            pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailerExtra +
                   " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
            return pdf;
        }
        std::string rows;
        auto row = [&rows](int type, unsigned long long f2, int f3) {
            rows += char(type);
            for (int b = 3; b >= 0; --b) rows += char((f2 >> (8 * b)) & 0xFF);
            rows += char((f3 >> 8) & 0xFF);
            rows += char(f3 & 0xFF);
        };
        row(0, 0, 65535);
        for (size_t i = 0; i < bodies.size(); ++i) {
            if (inStream[i].first) {
                row(2, unsigned(inStream[i].first), inStream[i].second);
            } else {
                row(1, offsets[i], 0);
            }
        }
        row(1, x, 0);
        pdf += std::to_string(bodies.size() + 1) + " 0 obj\n<< /Type /XRef /Size " +
               std::to_string(size) + " /W [1 4 2] /Root 1 0 R " + trailerExtra + " /Length " +
               std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        pdf += "startxref\n" + std::to_string(x) + "\n%%EOF\n";
        return pdf;
    }
};

inline const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
inline const char* kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

// An object stream holding one array of count numbers.
inline std::string ArrayInObjectStream(long long count) {
    Builder b;
    b.Add(kCatalog);
    b.Add(kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << "
        "/P 5 0 R >> >> >>");
    const std::string head = "5 0 ";
    const std::string data = DeflatedRepeat(head + "[", "0 ", count, "]");
    b.AddStream(
        "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode >>",
        data);
    b.AddCompressed(4, 0);
    return b.Bytes(true);
}

// An object stream holding one array of count strings of bytesEach bytes.
inline std::string StringsInObjectStream(int count, long long bytesEach) {
    Builder b;
    b.Add(kCatalog);
    b.Add(kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << "
        "/P 5 0 R >> >> >>");
    const std::string head = "5 0 ";
    int done = 0;
    long long left = bytesEach;
    bool started = false;
    const std::string block(1 << 20, 'a');
    const std::string data = Deflate([&](std::string& chunk) {
        if (!started) {
            chunk = head + "[(";
            started = true;
        }
        const long long n = std::min<long long>(left, (long long)block.size());
        chunk.append(block, 0, size_t(n));
        left -= n;
        if (left > 0) return true;
        ++done;
        if (done < count) {
            chunk += ")(";
            left = bytesEach;
            return true;
        }
        chunk += ")]";
        return false;
    });
    b.AddStream(
        "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode >>",
        data);
    b.AddCompressed(4, 0);
    return b.Bytes(true);
}

// A page whose content stream inflates to bytes of white space.
inline std::string InflatingContent(long long bytes) {
    Builder b;
    b.Add(kCatalog);
    b.Add(kPages);
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.AddStream("<< /Filter /FlateDecode >>", DeflatedRepeat("", " ", bytes, "\n"));
    return b.Bytes(false);
}

// Arrays and dictionaries nested depth deep, in an object and in a content stream.
inline std::string DeepNesting(int depth) {
    std::string arrays(size_t(depth), '['), dicts;
    arrays += std::string(size_t(depth), ']');
    for (int i = 0; i < depth; ++i) dicts += "<</A ";
    for (int i = 0; i < depth; ++i) dicts += ">>";
    Builder b;
    b.Add(kCatalog);
    b.Add(kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Deep 5 0 R "
        "/Deeper 6 0 R >>");
    b.AddStream("<< >>", "q " + arrays + " pop Q BI /W 1 " + dicts + " ID x EI");
    b.Add(arrays);
    b.Add(dicts);
    return b.Bytes(false);
}

// Sizes declared far beyond the data: an image of 2^31 x 2^31 samples, stream lengths, an
// object stream of two thousand million objects, a table size at the 31-bit limit.
inline std::string HugeDeclaredSizes() {
    Builder b;
    b.Add(kCatalog);
    b.Add(kPages);
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
        "/XObject << /Im 5 0 R >> >> >>");
    b.AddStream("<< >>", "q 200 0 0 200 0 0 cm /Im Do Q");
    b.Add(
        "<< /Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 "
        "/BitsPerComponent 16 /ColorSpace /DeviceCMYK /Length 9999999999999 >>\nstream\n"
        "abc\nendstream");
    b.Add("<< /Type /ObjStm /N 2000000000 /First 2000000000 /Length 4 >>\nstream\n1 0 \nendstream");
    b.AddCompressed(6, 1999999999);
    b.Add(
        "<< /Length 4000000000 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns "
        "2147483647 /Colors 255 /BitsPerComponent 16 >> >>\nstream\nxyz\nendstream");
    return b.Bytes(true, "/Prev 99999999999");
}

}  // namespace hostile
