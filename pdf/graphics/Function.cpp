/*
 * Builds evaluators for PDF function objects: sampled (type 0), exponential (type 2), stitching
 * (type 3) and PostScript (type 4) dictionaries or streams, plus the name Identity. Parse checks
 * depth, picks the subclass from FunctionType and discards any whose ok_ stayed false. Each
 * constructor runs Init for Domain and Range first and sets ok_ only after every later check
 * passes; Transform then maps m inputs to n outputs. Stitching functions parse their sub-functions
 * through one shared FunctionParseCache, so an object used by several parents is parsed once per
 * depth and shared by pointer.
 */
#include "pdf/graphics/Function.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/Stream.h"
#include "pdf/graphics/ScopedObject.h"

// Sub-functions parsed during one top-level parse, by depth and by object
// number and generation or by the identity of the shared dictionary or stream
// (a failure is kept as null so it is not retried). Objects keyed by identity
// are held until the parse ends so that an address cannot be reused.
class FunctionParseCache {
public:
    // Frees the copies kept in held once the top-level parse that made the cache ends.
    ~FunctionParseCache() {
        for (PdfObject& o : held) o.Free();
    }

    // Keyed by object number, generation and the depth the function is parsed at.
    std::map<std::tuple<int, int, int>, std::shared_ptr<const Function>> byRef;
    // Keyed by the address of the dictionary or stream and the parse depth.
    std::map<std::pair<const void*, int>, std::shared_ptr<const Function>> byObject;
    std::vector<PdfObject> held;
};

namespace {

void ReportError(const char* msg) {
    ReportLibraryError(errSyntaxError, -1, msg);
}

// Clamps x into [lo, hi]; a reversed pair from a file must not make this
// undefined, and NaN becomes lo.
double ClampTo(double x, double lo, double hi) {
    // The negated test catches NaN; with a reversed pair of lo 1 and hi 0, an x of 0.5 gives 1.
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return x;
}

// Reads an array of exactly 2 × count numbers into pairs; answers false after
// reporting msg when an element is not a number.
bool ReadPairs(PdfArray* arr, int count, double (*pairs)[2], const char* msg) {
    ScopedObject o;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 2; ++j) {
            // Element 2i + j is the low (j 0) or high (j 1) of pair i.
            if (!o.Get(arr, 2 * i + j)->IsNumber()) {
                ReportError(msg);
                return false;
            }
            pairs[i][j] = o->GetNumber();
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<Function> Function::Parse(const PdfObject* obj, int depth) {
    // Each top-level parse gets its own cache, freed when it returns.
    FunctionParseCache cache;
    return Parse(obj, depth, &cache);
}

std::unique_ptr<Function> Function::Parse(const PdfObject* obj, int depth,
                                          FunctionParseCache* cache) {
    // Depth grows by one per stitching level, so a cycle of references ends here instead of
    // recursing without limit.
    if (depth > kMaxFunctionDepth) {
        ReportError("Loop detected in function objects");
        return nullptr;
    }
    PdfDict* dict;
    if (obj->IsStream()) {
        dict = obj->StreamGetDict();
    } else if (obj->IsDict()) {
        dict = obj->GetDict();
    } else if (obj->IsName("Identity")) {
        return std::make_unique<IdentityFunction>();
    } else {
        ReportError("Expected function dictionary or stream");
        return nullptr;
    }
    if (!dict) {
        ReportError("Expected function dictionary or stream");
        return nullptr;
    }
    ScopedObject type;
    if (!type.Lookup(dict, "FunctionType")->IsInt()) {
        ReportError("Function type is missing or wrong type");
        return nullptr;
    }
    std::unique_ptr<Function> f;
    switch (type->GetInt()) {
        case 0:
            f.reset(new SampledFunction(obj, dict));
            break;
        case 2:
            f.reset(new ExponentialFunction(dict));
            break;
        case 3:
            f.reset(new StitchingFunction(dict, depth, cache));
            break;
        case 4:
            f.reset(new PostScriptFunction(obj, dict));
            break;
        default:
            ReportLibraryError(errSyntaxError, -1, "Unimplemented function type ({0:d})",
                               type->GetInt());
            return nullptr;
    }
    // Constructors report their own errors and leave ok_ false; such a function is discarded.
    if (!f->IsOk()) return nullptr;
    return f;
}

bool Function::Init(PdfDict* dict) {
    ScopedObject o;
    if (!o.Lookup(dict, "Domain")->IsArray()) {
        ReportError("Function is missing domain");
        return false;
    }
    PdfArray* arr = o->GetArray();
    // Pairs count the inputs, and an odd trailing element is ignored: five numbers give two
    // inputs.
    int m = arr->GetLength() / 2;
    if (m > kMaxFunctionInputs) {
        ReportLibraryError(errSyntaxError, -1,
                           "Functions with more than {0:d} inputs are unsupported",
                           kMaxFunctionInputs);
        return false;
    }
    m_ = m;
    if (!ReadPairs(arr, m_, domain_, "Illegal value in function domain array")) return false;

    // Range is optional here; without it n_ is 0 and subclasses set their own output count.
    hasRange_ = false;
    n_ = 0;
    if (o.Lookup(dict, "Range")->IsArray()) {
        arr = o->GetArray();
        int n = arr->GetLength() / 2;
        if (n > kMaxFunctionOutputs) {
            ReportLibraryError(errSyntaxError, -1,
                               "Functions with more than {0:d} outputs are unsupported",
                               kMaxFunctionOutputs);
            return false;
        }
        hasRange_ = true;
        n_ = n;
        if (!ReadPairs(arr, n_, range_, "Illegal value in function range array")) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Identity

IdentityFunction::IdentityFunction() {
    // Claims the largest input and output counts with domain [0, 1], so Transform copies
    // kMaxFunctionOutputs values and in and out must both hold that many.
    m_ = kMaxFunctionInputs;
    n_ = kMaxFunctionOutputs;
    for (int i = 0; i < kMaxFunctionInputs; ++i) {
        domain_[i][0] = 0;
        domain_[i][1] = 1;
    }
}

std::unique_ptr<Function> IdentityFunction::Copy() const {
    return std::make_unique<IdentityFunction>(*this);
}

void IdentityFunction::Transform(const double* in, double* out) const {
    for (int i = 0; i < kMaxFunctionOutputs; ++i) out[i] = in[i];
}

// ---------------------------------------------------------------------------
// Sampled (type 0)

SampledFunction::SampledFunction(const PdfObject* funcObj, PdfDict* dict) {
    if (!Init(dict)) return;
    if (!hasRange_) {
        ReportError("Type 0 function is missing range");
        return;
    }
    // At most 16 inputs bound the corner tables at 2^16 entries.
    if (m_ > 16) {
        ReportLibraryError(errSyntaxError, -1,
                           "Sampled functions with more than {0:d} inputs are unsupported", 16);
        return;
    }
    if (m_ < 1) {
        ReportError("Sampled functions without inputs are unsupported");
        return;
    }
    // One scratch slot for each corner of an interpolation cell.
    scratch_.assign(static_cast<size_t>(1) << m_, 0.0);
    if (!funcObj->IsStream()) {
        ReportError("Type 0 function isn't a stream");
        return;
    }
    Stream* str = funcObj->GetStream();

    ScopedObject o;
    if (!o.Lookup(dict, "Size")->IsArray() || o->GetArray()->GetLength() != m_) {
        ReportError("Function has missing or invalid size array");
        return;
    }
    {
        PdfArray* arr = o->GetArray();
        ScopedObject e;
        for (int i = 0; i < m_; ++i) {
            if (!e.Get(arr, i)->IsInt()) {
                ReportError("Illegal value in function size array");
                return;
            }
            sampleSize_[i] = e->GetInt();
            if (sampleSize_[i] <= 0) {
                ReportError("Illegal non-positive value in function size array");
                return;
            }
        }
    }

    // The sample count must stay within reason before anything depends on it:
    // the sizes come from the file.
    long long total = n_;
    // Multiplies n by each size and stops once the product passes kMaxSamples, so it cannot
    // overflow; 3 outputs over sizes 2 and 4 make 24.
    for (int i = 0; i < m_; ++i) {
        total *= sampleSize_[i];
        if (total > kMaxSamples) break;
    }
    if (total > kMaxSamples) {
        ReportError("Sampled function has too many samples");
        return;
    }

    // Offset of each cell corner from the cell's base sample: bit j of the corner index steps one
    // sample along input j, except along inputs of size 1, which have no neighbour. With 1 output
    // and sizes 3 and 4, corners 0-3 lie at 0, 1, 3 and 4.
    cornerOffsets_.assign(static_cast<size_t>(1) << m_, 0);
    for (int i = 0; i < (1 << m_); ++i) {
        long long idx = 0;
        long long stride = 1;
        for (int j = 0; j < m_; ++j) {
            if (sampleSize_[j] > 1 && ((i >> j) & 1)) idx += stride;
            stride *= sampleSize_[j];
        }
        cornerOffsets_[i] = static_cast<int>(n_ * idx);
    }

    if (!o.Lookup(dict, "BitsPerSample")->IsInt() || o->GetInt() < 1 || o->GetInt() > 32) {
        ReportError("Function has missing or invalid BitsPerSample");
        return;
    }
    int bits = o->GetInt();
    // Scales a raw sample into [0, 1]: 8 bits give 1/255.
    double sampleMul = 1.0 / (std::ldexp(1.0, bits) - 1.0);

    if (o.Lookup(dict, "Encode")->IsArray() && o->GetArray()->GetLength() == 2 * m_) {
        if (!ReadPairs(o->GetArray(), m_, encode_, "Illegal value in function encode array")) {
            return;
        }
    } else {
        // The default Encode spans each input's whole sample grid, 0 to size - 1.
        for (int i = 0; i < m_; ++i) {
            encode_[i][0] = 0;
            encode_[i][1] = sampleSize_[i] - 1;
        }
    }
    for (int i = 0; i < m_; ++i) {
        double d = domain_[i][1] - domain_[i][0];
        // Maps the domain width onto the encode pair: Domain [0, 1] with Encode [0, 10] gives 10.
        inputMul_[i] = (encode_[i][1] - encode_[i][0]) / d;
        // A zero-width domain makes every input the domain low; keep the
        // multiplier finite so the encode low is used.
        if (!std::isfinite(inputMul_[i])) inputMul_[i] = 0;
    }

    // Decode defaults to the range, so a sample of 1 maps to the range high.
    if (o.Lookup(dict, "Decode")->IsArray() && o->GetArray()->GetLength() == 2 * n_) {
        if (!ReadPairs(o->GetArray(), n_, decode_, "Illegal value in function decode array")) {
            return;
        }
    } else {
        for (int i = 0; i < n_; ++i) {
            decode_[i][0] = range_[i][0];
            decode_[i][1] = range_[i][1];
        }
    }

    // Samples, first input fastest, the n outputs of a point together. A
    // stream that ends early reads as all one bits.
    samples_.assign(static_cast<size_t>(total), 0.0);
    str->reset();
    uint64_t buf = 0;
    int bufBits = 0;
    bool ended = false;
    auto nextByte = [&]() -> unsigned {
        if (ended) return 0xff;
        int c = str->readByte();
        if (c < 0) {
            ended = true;
            return 0xff;
        }
        return static_cast<unsigned>(c);
    };
    // 8, 16 and 32 bits read whole bytes; other widths take big-endian bit runs from buf, so a
    // byte 0xAB at 4 bits gives 0xA then 0xB. buf never holds more than bits + 7 bits.
    for (long long i = 0; i < total; ++i) {
        uint32_t s;
        if (bits == 8) {
            s = nextByte();
        } else if (bits == 16) {
            s = nextByte() << 8;
            s |= nextByte();
        } else if (bits == 32) {
            s = nextByte() << 24;
            s |= nextByte() << 16;
            s |= nextByte() << 8;
            s |= nextByte();
        } else {
            while (bufBits < bits) {
                buf = (buf << 8) | nextByte();
                bufBits += 8;
            }
            s = static_cast<uint32_t>((buf >> (bufBits - bits)) & ((1ULL << bits) - 1));
            bufBits -= bits;
            buf &= (1ULL << bufBits) - 1;
        }
        // Samples are stored normalized; Transform applies Decode.
        samples_[i] = s * sampleMul;
    }
    str->close();

    for (int i = 0; i < m_; ++i) cacheIn_[i] = domain_[i][0] - 1;
    double in[kMaxFunctionInputs];
    // Evaluates once at the domain low, leaving that input and its output in the cache.
    for (int i = 0; i < m_; ++i) in[i] = domain_[i][0];
    double out[kMaxFunctionOutputs];
    ok_ = true;
    Transform(in, out);
}

std::unique_ptr<Function> SampledFunction::Copy() const {
    return std::unique_ptr<Function>(new SampledFunction(*this));
}

void SampledFunction::Transform(const double* in, double* out) const {
    // A repeat of the last input answers from cacheIn_ and cacheOut_ without interpolating; the
    // match must be exact.
    bool cached = true;
    for (int i = 0; i < m_; ++i) {
        if (in[i] != cacheIn_[i]) {
            cached = false;
            break;
        }
    }
    if (cached) {
        for (int i = 0; i < n_; ++i) out[i] = cacheOut_[i];
        return;
    }

    int e[kMaxFunctionInputs];
    double frac[kMaxFunctionInputs];
    long long base = 0;
    long long stride = 1;
    for (int j = 0; j < m_; ++j) {
        // Position in sample space, clamped to 0 through size - 1, so an input outside the domain
        // gives the edge sample.
        double x = (in[j] - domain_[j][0]) * inputMul_[j] + encode_[j][0];
        double top = sampleSize_[j] - 1;
        if (!(x >= 0)) x = 0;
        if (x > top) x = top;
        e[j] = static_cast<int>(x);
        // At the top edge the cell moves back one so corner e + 1 exists and frac becomes 1: size
        // 3 with x 2 gives e 1 and frac 1.
        if (e[j] == sampleSize_[j] - 1 && sampleSize_[j] > 1) e[j] = sampleSize_[j] - 2;
        frac[j] = x - e[j];
        base += e[j] * stride;
        stride *= sampleSize_[j];
    }
    base *= n_;

    const int corners = 1 << m_;
    for (int i = 0; i < n_; ++i) {
        // Gathers the cell's corners, then halves them once per input by blending pairs that
        // differ in that input's bit; after m passes scratch_[0] holds the multilinear result.
        for (int k = 0; k < corners; ++k) scratch_[k] = samples_[base + cornerOffsets_[k] + i];
        int len = corners;
        for (int j = 0; j < m_; ++j) {
            for (int k = 0; k < len; k += 2) {
                scratch_[k >> 1] = (1 - frac[j]) * scratch_[k] + frac[j] * scratch_[k + 1];
            }
            len >>= 1;
        }
        // Decodes the [0, 1] value and clamps it to Range, which type 0 always has.
        double v = decode_[i][0] + scratch_[0] * (decode_[i][1] - decode_[i][0]);
        out[i] = ClampTo(v, range_[i][0], range_[i][1]);
    }

    for (int i = 0; i < m_; ++i) cacheIn_[i] = in[i];
    for (int i = 0; i < n_; ++i) cacheOut_[i] = out[i];
}

// ---------------------------------------------------------------------------
// Exponential (type 2)

namespace {

// Reads C0 or C1 into c; answers false after reporting. *n is the expected
// length, or -1 when the array sets it.
bool ReadCoefficients(PdfDict* dict, const char* key, double* c, int* n, double dflt,
                      const char* lengthMsg, const char* valueMsg) {
    ScopedObject o;
    if (o.Lookup(dict, key)->IsArray()) {
        PdfArray* arr = o->GetArray();
        int len = arr->GetLength();
        if (len > kMaxFunctionOutputs) {
            ReportLibraryError(errSyntaxError, -1,
                               "Functions with more than {0:d} outputs are unsupported",
                               kMaxFunctionOutputs);
            return false;
        }
        // A length fixed by Range or by an earlier C0 must be matched: with no Range, a
        // three-element C0 sets 3, and C1 must then have three too.
        if (*n >= 0 && len != *n) {
            ReportError(lengthMsg);
            return false;
        }
        *n = len;
        ScopedObject e;
        for (int i = 0; i < len; ++i) {
            if (!e.Get(arr, i)->IsNumber()) {
                ReportError(valueMsg);
                return false;
            }
            c[i] = e->GetNumber();
        }
        return true;
    }
    // An absent array stands for the single value dflt, so it fits only when one output is
    // expected.
    if (*n >= 0 && *n != 1) {
        ReportError(lengthMsg);
        return false;
    }
    *n = 1;
    c[0] = dflt;
    return true;
}

}  // namespace

ExponentialFunction::ExponentialFunction(PdfDict* dict) {
    if (!Init(dict)) return;
    if (m_ != 1) {
        ReportError("Exponential function with more than one input");
        return;
    }
    // With Range present its pair count fixes the outputs; otherwise C0, or failing that its
    // default, sets them.
    int n = hasRange_ ? n_ : -1;
    if (!ReadCoefficients(dict, "C0", c0_, &n, 0.0, "Function's C0 array is wrong length",
                          "Illegal value in function C0 array")) {
        return;
    }
    if (!ReadCoefficients(dict, "C1", c1_, &n, 1.0, "Function's C1 array is wrong length",
                          "Illegal value in function C1 array")) {
        return;
    }
    n_ = n;
    ScopedObject o;
    if (!o.Lookup(dict, "N")->IsNumber()) {
        ReportError("Function has missing or invalid N");
        return;
    }
    e_ = o->GetNumber();
    ok_ = true;
}

std::unique_ptr<Function> ExponentialFunction::Copy() const {
    return std::unique_ptr<Function>(new ExponentialFunction(*this));
}

void ExponentialFunction::Transform(const double* in, double* out) const {
    // Computes C0 + x^N × (C1 − C0) after clamping x to the domain; the result is clamped only
    // when Range is given.
    double x = ClampTo(in[0], domain_[0][0], domain_[0][1]);
    double p = std::pow(x, e_);
    for (int i = 0; i < n_; ++i) {
        out[i] = c0_[i] + p * (c1_[i] - c0_[i]);
        if (hasRange_) out[i] = ClampTo(out[i], range_[i][0], range_[i][1]);
    }
}

// ---------------------------------------------------------------------------
// Stitching (type 3)

StitchingFunction::StitchingFunction(PdfDict* dict, int depth, FunctionParseCache* cache) {
    if (!Init(dict)) return;
    if (m_ != 1) {
        ReportError("Stitching function with more than one input");
        return;
    }
    ScopedObject o;
    if (!o.Lookup(dict, "Functions")->IsArray()) {
        ReportError("Missing 'Functions' entry in stitching function");
        return;
    }
    PdfArray* arr = o->GetArray();
    int k = arr->GetLength();
    funcs_.reserve(k);
    ScopedObject raw;
    ScopedObject item;
    for (int i = 0; i < k; ++i) {
        std::shared_ptr<const Function> f;
        bool found = false;
        // A referenced entry is looked up first by object number, generation and sub-function
        // depth, then by the identity of the resolved dictionary or stream.
        const bool isRef = raw.GetNoFetch(arr, i)->IsRef();
        // Built for every entry but used only when isRef holds.
        const auto refKey = std::make_tuple(raw->GetRefNum(), raw->GetRefGen(), depth + 1);
        if (isRef) {
            auto it = cache->byRef.find(refKey);
            if (it != cache->byRef.end()) f = it->second, found = true;
        }
        const void* identity = nullptr;
        if (!found) {
            item.Get(arr, i);
            identity = item->IsDict()     ? static_cast<const void*>(item->GetDict())
                       : item->IsStream() ? static_cast<const void*>(item->GetStream())
                                          : nullptr;
            if (identity) {
                auto it = cache->byObject.find(std::make_pair(identity, depth + 1));
                if (it != cache->byObject.end()) f = it->second, found = true;
            }
        }
        if (!found) {
            // A failed parse is stored too, as null, so a shared broken sub-function is parsed and
            // reported only once.
            f = Function::Parse(item.get(), depth + 1, cache);
            if (isRef) cache->byRef.emplace(refKey, f);
            if (identity) {
                cache->held.emplace_back();
                // Keeps a copy of the object in held for the rest of the parse, as the cache's
                // address rule needs.
                item->Copy(&cache->held.back());
                cache->byObject.emplace(std::make_pair(identity, depth + 1), f);
            }
        }
        if (!f) return;
        // Every sub-function takes one input, and each gives as many outputs as the first.
        if (f->GetInputSize() != 1 || (i > 0 && f->GetOutputSize() != funcs_[0]->GetOutputSize())) {
            ReportError("Incompatible subfunctions in stitching function");
            return;
        }
        funcs_.push_back(std::move(f));
    }

    // k functions need k - 1 inner bounds; an empty Functions array fails here.
    if (k < 1 || !o.Lookup(dict, "Bounds")->IsArray() || o->GetArray()->GetLength() != k - 1) {
        ReportError("Missing or invalid 'Bounds' entry in stitching function");
        return;
    }
    // The domain ends go around the inner bounds: Domain [0, 1] with Bounds [0.5] gives 0, 0.5, 1.
    bounds_.assign(k + 1, 0.0);
    bounds_[0] = domain_[0][0];
    {
        PdfArray* b = o->GetArray();
        ScopedObject e;
        for (int i = 1; i < k; ++i) {
            if (!e.Get(b, i - 1)->IsNumber()) {
                ReportError("Invalid type in 'Bounds' array in stitching function");
                return;
            }
            bounds_[i] = e->GetNumber();
        }
    }
    bounds_[k] = domain_[0][1];

    if (!o.Lookup(dict, "Encode")->IsArray() || o->GetArray()->GetLength() != 2 * k) {
        ReportError("Missing or invalid 'Encode' entry in stitching function");
        return;
    }
    encode_.assign(2 * k, 0.0);
    {
        PdfArray* en = o->GetArray();
        ScopedObject e;
        for (int i = 0; i < 2 * k; ++i) {
            if (!e.Get(en, i)->IsNumber()) {
                ReportError("Invalid type in 'Encode' array in stitching function");
                return;
            }
            encode_[i] = e->GetNumber();
        }
    }
    // Slope from each interval onto its encode pair; a zero-width interval keeps 0, so any input
    // there maps to its encode low.
    scale_.assign(k, 0.0);
    for (int i = 0; i < k; ++i) {
        if (bounds_[i] != bounds_[i + 1]) {
            scale_[i] = (encode_[2 * i + 1] - encode_[2 * i]) / (bounds_[i + 1] - bounds_[i]);
        }
    }
    ok_ = true;
}

std::unique_ptr<Function> StitchingFunction::Copy() const {
    return std::unique_ptr<Function>(new StitchingFunction(*this));
}

void StitchingFunction::Transform(const double* in, double* out) const {
    double x = ClampTo(in[0], domain_[0][0], domain_[0][1]);
    int k = static_cast<int>(funcs_.size());
    // Picks the first interval whose upper bound exceeds x, with the last interval also taking x
    // at the domain high. With the bounds above and Encode [0 1 0 1], x 0.75 picks interval 1 and
    // passes 0 + 0.25 × 2 = 0.5.
    int i = 0;
    while (i < k - 1 && !(x < bounds_[i + 1])) ++i;
    // The sub-function's other inputs stay 0.
    double sub[kMaxFunctionInputs] = {};
    sub[0] = encode_[2 * i] + (x - bounds_[i]) * scale_[i];
    funcs_[i]->Transform(sub, out);
}
