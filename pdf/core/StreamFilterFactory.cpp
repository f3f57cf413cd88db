// Stream::AddFilters and Stream::MakeFilter: building decode chains from a
// stream dictionary's /Filter and /DecodeParms.
#include <cstring>

#include "pdf/core/ASCII85Stream.h"
#include "pdf/core/ASCIIHexStream.h"
#include "pdf/core/CCITTFaxStream.h"
#include "pdf/core/DCTStream.h"
#include "pdf/core/EOFStream.h"
#include "pdf/core/FlateStream.h"
#include "pdf/core/LZWStream.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/RunContext.h"
#include "pdf/core/RunLengthStream.h"
#include "pdf/core/Stream.h"

namespace {

// Parameter readers: a value of another type than asked keeps the default.
int IntParam(const PdfObject* params, const char* key, int def) {
    // A missing dictionary, a non-dictionary or a missing key all give def.
    if (!params || !params->IsDict()) return def;
    PdfObject v;
    params->DictLookup(key, &v);
    const int result = v.IsInt() ? v.GetInt() : def;
    v.Free();
    return result;
}

[[maybe_unused]] bool BoolParam(const PdfObject* params, const char* key, bool def) {
    if (!params || !params->IsDict()) return def;
    PdfObject v;
    params->DictLookup(key, &v);
    const bool result = v.IsBool() ? v.GetBool() : def;
    v.Free();
    return result;
}

// abbreviation may be null for filters that have no short name.
bool Is(const char* name, const char* full, const char* abbreviation) {
    return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

// Filters already standing between s and its base stream, s included.
int ChainLength(Stream* s) {
    int n = 0;
    // Counts source links from s down to the base, so a base stream gives 0 and one filter over a
    // base gives 1.
    for (Stream* p = s ? s->getSource() : nullptr; p; p = p->getSource()) ++n;
    return n;
}

}  // namespace

// Answers this when there is no dict or no /Filter. Otherwise the new outermost filter owns this
// stream.
Stream* Stream::AddFilters(PdfObject* dict) {
    if (!dict) return this;
    PdfObject filter, params;
    dict->DictLookup("Filter", &filter);
    // The abbreviated keys /F and /DP are looked up only when the full key gives null.
    if (filter.IsNull()) {
        filter.Free();
        dict->DictLookup("F", &filter);
    }
    dict->DictLookup("DecodeParms", &params);
    if (params.IsNull()) {
        params.Free();
        dict->DictLookup("DP", &params);
    }

    Stream* result = this;
    if (filter.IsName()) {
        // A single filter over a chain that is already full becomes an EOFStream, so it delivers
        // no data.
        if (ChainLength(this) + 1 > kMaxFilterChain) {
            ReportLibraryError(errSyntaxError, currentPos(), "Too many filters in stream");
            result = new EOFStream(this);
        } else {
            result = MakeFilter(filter.GetName(), this, &params);
        }
    } else if (filter.IsArray()) {
        // Depth starts at the filters already present: with 30 of them and 4 names, the first two
        // are built and the third becomes an EOFStream over that 32-deep chain, ending the loop.
        int depth = ChainLength(this);
        const int n = filter.ArrayGetLength();
        for (int i = 0; i < n; ++i) {
            if (++depth > kMaxFilterChain) {
                // Deeper chains would recurse too far in reset and destruction.
                ReportLibraryError(errSyntaxError, currentPos(), "Too many filters in stream");
                result = new EOFStream(result);
                break;
            }
            PdfObject name, elementParams;
            filter.ArrayGet(i, &name);
            // Parameters pair with filters by index; a /DecodeParms that is not an array gives
            // every element null parameters.
            if (params.IsArray()) {
                params.ArrayGet(i, &elementParams);
            } else {
                elementParams.InitNull();
            }
            if (name.IsName()) {
                result = MakeFilter(name.GetName(), result, &elementParams);
            } else {
                ReportLibraryError(errSyntaxError, currentPos(), "Bad filter name");
                result = new EOFStream(result);
            }
            name.Free();
            elementParams.Free();
        }
    } else if (!filter.IsNull()) {
        ReportLibraryError(errSyntaxError, currentPos(), "Bad 'Filter' attribute in stream");
    }
    filter.Free();
    params.Free();
    return result;
}

// Each branch that builds a decoder hands source over to it. Defaults follow the PDF standard's
// defaults, e.g. Predictor 1 (none) and Columns 1728 for CCITT.
Stream* Stream::MakeFilter(const char* name, Stream* source, PdfObject* params) {
    if (Is(name, "ASCIIHexDecode", "AHx")) return new ASCIIHexStream(source);
    if (Is(name, "ASCII85Decode", "A85")) return new ASCII85Stream(source);
    if (Is(name, "LZWDecode", "LZW")) {
        return new LZWStream(source, IntParam(params, "Predictor", 1),
                             IntParam(params, "Columns", 1), IntParam(params, "Colors", 1),
                             IntParam(params, "BitsPerComponent", 8),
                             IntParam(params, "EarlyChange", 1));
    }
    if (Is(name, "RunLengthDecode", "RL")) return new RunLengthStream(source);
    // Decryption, where a crypt filter asks for any, happens below the filter chain.
    if (Is(name, "Crypt", nullptr)) return source;
    if (Is(name, "FlateDecode", "Fl")) {
        return new FlateStream(source, IntParam(params, "Predictor", 1),
                               IntParam(params, "Columns", 1), IntParam(params, "Colors", 1),
                               IntParam(params, "BitsPerComponent", 8));
    }
    // Only JBIG2Decode and JPXDecode without a factory fall through to the report after this
    // chain.
    if (Is(name, "CCITTFaxDecode", "CCF")) {
        return new CCITTFaxStream(
            source, IntParam(params, "K", 0), BoolParam(params, "EndOfLine", false),
            BoolParam(params, "EncodedByteAlign", false), IntParam(params, "Columns", 1728),
            IntParam(params, "Rows", 0), BoolParam(params, "EndOfBlock", true),
            BoolParam(params, "BlackIs1", false));
    } else if (Is(name, "DCTDecode", "DCT")) {
        return new DCTStream(source, IntParam(params, "ColorTransform", -1));
    } else if (Is(name, "JBIG2Decode", nullptr)) {
        // The factory comes from the calling thread's run context; globals stays of kind none when
        // the parameters lack /JBIG2Globals.
        const RunContext* run = CurrentRunContext();
        if (JBIG2StreamFactory make = run ? run->jbig2Factory : nullptr) {
            PdfObject globals;
            if (params && params->IsDict()) params->DictLookup("JBIG2Globals", &globals);
            Stream* s = make(source, &globals);
            globals.Free();
            return s;
        }
    } else if (Is(name, "JPXDecode", nullptr)) {
        const RunContext* run = CurrentRunContext();
        if (JPXStreamFactory make = run ? run->jpxFactory : nullptr) {
            return make(source);
        }
    } else {
        // A name matching no filter is a syntax error, while a known filter without a decoder is
        // reported as unimplemented below.
        ReportLibraryError(errSyntaxError, currentPos(), "Unknown filter '{0:s}'", name);
        return new EOFStream(source);
    }
    ReportLibraryError(errUnimplemented, currentPos(), "No decoder for filter '{0:s}'", name);
    return new EOFStream(source);
}
