// PDF functions: m real inputs to n real outputs (sampled, exponential,
// stitching, PostScript calculator, and the /Identity name), used as tint
// transforms, shading colour functions and transfer functions.
#pragma once

#include <memory>
#include <vector>

struct PdfObject;
class PdfDict;
class FunctionParseCache;

constexpr int kMaxFunctionInputs = 32;
constexpr int kMaxFunctionOutputs = 32;
// Nesting limit of sub-functions (depths 0 to 8).
constexpr int kMaxFunctionDepth = 8;

class Function {
public:
    virtual ~Function() = default;

    // Parses a function dictionary, stream or the name /Identity. Returns null
    // after reporting why; depth counts stitching levels from 0.
    static std::unique_ptr<Function> Parse(const PdfObject* obj, int depth = 0);
    // The same, sharing sub-functions already parsed under cache: a stitching
    // tree whose elements refer to the same objects is parsed once per object
    // and depth, not once per path through the tree.
    static std::unique_ptr<Function> Parse(const PdfObject* obj, int depth,
                                           FunctionParseCache* cache);

    virtual std::unique_ptr<Function> Copy() const = 0;
    // 0 sampled, 2 exponential, 3 stitching, 4 PostScript, -1 identity.
    virtual int GetType() const = 0;
    // Both arrays hold kMaxFunctionInputs / kMaxFunctionOutputs reals; only the
    // first m are read and at most the first n written.
    virtual void Transform(const double* in, double* out) const = 0;
    virtual bool IsOk() const = 0;

    int GetInputSize() const { return m_; }
    int GetOutputSize() const { return n_; }
    double GetDomainMin(int i) const { return domain_[i][0]; }
    double GetDomainMax(int i) const { return domain_[i][1]; }
    bool HasRange() const { return hasRange_; }
    double GetRangeMin(int i) const { return range_[i][0]; }
    double GetRangeMax(int i) const { return range_[i][1]; }

    // Reads Domain and Range; answers false after reporting.
    bool Init(PdfDict* dict);

protected:
    Function() = default;
    Function(const Function&) = default;
    Function& operator=(const Function&) = default;

    int m_ = 0;
    int n_ = 0;
    double domain_[kMaxFunctionInputs][2] = {};
    double range_[kMaxFunctionOutputs][2] = {};
    bool hasRange_ = false;
};

class IdentityFunction : public Function {
public:
    IdentityFunction();
    std::unique_ptr<Function> Copy() const override;
    int GetType() const override { return -1; }
    void Transform(const double* in, double* out) const override;
    bool IsOk() const override { return true; }
};

class SampledFunction : public Function {
public:
    SampledFunction(const PdfObject* funcObj, PdfDict* dict);
    std::unique_ptr<Function> Copy() const override;
    int GetType() const override { return 0; }
    void Transform(const double* in, double* out) const override;
    bool IsOk() const override { return ok_; }

    int GetSampleSize(int i) const { return sampleSize_[i]; }
    double GetEncodeMin(int i) const { return encode_[i][0]; }
    double GetEncodeMax(int i) const { return encode_[i][1]; }
    double GetDecodeMin(int i) const { return decode_[i][0]; }
    double GetDecodeMax(int i) const { return decode_[i][1]; }
    const std::vector<double>& GetSamples() const { return samples_; }

    // Upper bound of samples read into memory (n × the product of the sizes).
    static constexpr long long kMaxSamples = 1LL << 22;

private:
    int sampleSize_[kMaxFunctionInputs] = {};
    double encode_[kMaxFunctionInputs][2] = {};
    double decode_[kMaxFunctionOutputs][2] = {};
    double inputMul_[kMaxFunctionInputs] = {};
    std::vector<int> cornerOffsets_;
    std::vector<double> samples_;
    // Evaluation scratch and the cache of the last call; colour conversions ask
    // for the same tint again and again.
    mutable std::vector<double> scratch_;
    mutable double cacheIn_[kMaxFunctionInputs] = {};
    mutable double cacheOut_[kMaxFunctionOutputs] = {};
    bool ok_ = false;
};

class ExponentialFunction : public Function {
public:
    explicit ExponentialFunction(PdfDict* dict);
    std::unique_ptr<Function> Copy() const override;
    int GetType() const override { return 2; }
    void Transform(const double* in, double* out) const override;
    bool IsOk() const override { return ok_; }

    const double* GetC0() const { return c0_; }
    const double* GetC1() const { return c1_; }
    double GetExponent() const { return e_; }

private:
    double c0_[kMaxFunctionOutputs] = {};
    double c1_[kMaxFunctionOutputs] = {};
    double e_ = 1;
    bool ok_ = false;
};

class StitchingFunction : public Function {
public:
    StitchingFunction(PdfDict* dict, int depth, FunctionParseCache* cache);
    std::unique_ptr<Function> Copy() const override;
    int GetType() const override { return 3; }
    void Transform(const double* in, double* out) const override;
    bool IsOk() const override { return ok_; }

    int GetFunctionCount() const { return static_cast<int>(funcs_.size()); }
    const Function* GetFunction(int i) const { return funcs_[i].get(); }
    const std::vector<double>& GetBounds() const { return bounds_; }
    const std::vector<double>& GetEncode() const { return encode_; }
    const std::vector<double>& GetScale() const { return scale_; }

private:
    // Sub-functions are immutable once parsed and may be shared between
    // several stitching functions and their copies.
    std::vector<std::shared_ptr<const Function>> funcs_;
    std::vector<double> bounds_;
    std::vector<double> encode_;
    std::vector<double> scale_;
    bool ok_ = false;
};

// One compiled entry of a calculator program.
struct PostScriptCodeEntry {
    enum Kind : int { kInt = 1, kReal = 2, kOp = 3, kBlock = 4 };
    int kind;
    union {
        int intg;
        double real;
        int op;
        int block;
    };
};

class PostScriptFunction : public Function {
public:
    PostScriptFunction(const PdfObject* funcObj, PdfDict* dict);
    std::unique_ptr<Function> Copy() const override;
    int GetType() const override { return 4; }
    void Transform(const double* in, double* out) const override;
    bool IsOk() const override { return ok_; }

    // Compiles a program text that starts with "{"; answers false after reporting.
    bool ParseProgram(const unsigned char* data, size_t size);
    const std::vector<PostScriptCodeEntry>& GetCode() const { return code_; }

    // Conditional blocks nest at most this deep.
    static constexpr int kMaxBlockDepth = 100;
    // Compiled programs hold at most this many entries.
    static constexpr size_t kMaxCodeSize = 1u << 20;

private:
    std::vector<PostScriptCodeEntry> code_;
    bool ok_ = false;
};
