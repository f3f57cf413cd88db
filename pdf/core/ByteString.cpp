/*
 * Implements a growable byte string whose buffer always holds a NUL after length_. Its block size
 * is never stored but recomputed from the length by CapacityFor, so Resize must run while length_
 * still describes the current block. Every allocation goes through AllocBuffer and is charged to
 * the calling thread's run, and the destructor takes the charge back. A brace-style formatter,
 * AppendFormatV, parses {index:flags width.precision conv} specs and hands integers, doubles,
 * characters and text to the local helpers, which build into temporary strings before padding and
 * appending.
 */
#include "pdf/core/ByteString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "pdf/core/Mem.h"
#include "pdf/core/RunContext.h"

namespace {

// A length past kMaxLength or a buffer the heap refuses fails as the library's other
// allocations do (Mem.h): the run is marked exhausted and the error unwinds to its user.
[[noreturn]] void OutOfMemory() {
    // The flag is set only when the thread has a run; the exception is thrown either way.
    if (RunContext* run = CurrentRunContext()) run->memoryExhausted = true;
    throw MemAllocationError("Out of memory");
}

// Counted against the calling thread's run (see RunContext), like the library's other blocks.
char* AllocBuffer(char* old, int capacity) {
    // The run is charged the change in block size, so growing and shrinking both adjust its total
    // by the difference.
    const long long before = MemBlockBytes(old);
    char* p = static_cast<char*>(std::realloc(old, static_cast<std::size_t>(capacity)));
    if (!p) OutOfMemory();
    MemRunAccount(MemBlockBytes(p) - before);
    return p;
}

// Widths and precisions come from formats and from "w" arguments; bounded so
// that a wild value cannot make a message of gigabytes or a work area overflow.
constexpr int kMaxFormatWidth = 1 << 16;
constexpr int kMaxFormatPrecision = 60;

// UD, UX, UO and UB must stay after D, X, O and B, because AppendFormatV tests conv >= Conv::UD to
// pick unsigned.
enum class Conv { D, X, O, B, UD, UX, UO, UB, F, G, C, S, T, W };

struct ConvName {
    const char* name;
    Conv conv;
};

// Tried in this order; the first name that is a prefix of the text wins.
const ConvName kConversions[] = {
    {"d", Conv::D},    {"x", Conv::X},   {"o", Conv::O},    {"b", Conv::B},    {"ud", Conv::UD},
    {"ux", Conv::UX},  {"uo", Conv::UO}, {"ub", Conv::UB},  {"ld", Conv::D},   {"lx", Conv::X},
    {"lo", Conv::O},   {"lb", Conv::B},  {"uld", Conv::UD}, {"ulx", Conv::UX}, {"ulo", Conv::UO},
    {"ulb", Conv::UB}, {"f", Conv::F},   {"g", Conv::G},    {"c", Conv::C},    {"s", Conv::S},
    {"t", Conv::T},    {"w", Conv::W},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses decimal digits, saturating at limit.
int ParseDecimal(const char** p, int limit) {
    // With no digits the pointer stays put and 0 comes back. Saturation keeps v bounded: with
    // limit 60, "609" gives 9, then 99 clamped to 60, then 609 clamped to 60.
    long long v = 0;
    while (IsDigit(**p)) {
        v = v * 10 + (**p - '0');
        if (v > limit) v = limit;
        ++*p;
    }
    return static_cast<int>(v);
}

bool IsInteger(const FormatArg& a) {
    return a.GetType() == FormatArg::Type::Signed || a.GetType() == FormatArg::Type::Unsigned;
}

// The argument's bits as the unsigned type of its own width.
std::uint64_t UnsignedBits(const FormatArg& a) {
    if (a.GetType() == FormatArg::Type::Unsigned) return a.GetUnsigned();
    std::uint64_t u = static_cast<std::uint64_t>(a.GetSigned());
    // A signed value narrower than 8 bytes is masked to its width, so a 4-byte -1 gives 0xffffffff
    // rather than 2^64 - 1.
    if (a.GetBytes() < 8) u &= (std::uint64_t{1} << (8 * a.GetBytes())) - 1;
    return u;
}

// Sign, zero padding and digits of an integer in the given radix.
void FormatInteger(const FormatArg& a, int radix, bool asUnsigned, bool zeroFill, int width,
                   ByteString* out) {
    bool negative = false;
    std::uint64_t magnitude;
    if (asUnsigned) {
        magnitude = UnsignedBits(a);
    } else if (a.GetType() == FormatArg::Type::Signed && a.GetSigned() < 0) {
        negative = true;
        // Negated in unsigned arithmetic, so the most negative 64-bit value gives 2^63 without
        // signed overflow.
        magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(a.GetSigned());
    } else {
        magnitude = a.GetType() == FormatArg::Type::Signed
                        ? static_cast<std::uint64_t>(a.GetSigned())
                        : a.GetUnsigned();
    }
    // 64 binary digits are the most a 64-bit magnitude needs; the do-while writes "0" for zero.
    char digits[65];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    if (negative) out->AppendChar('-');
    if (zeroFill) {
        // out is a fresh string here, so its length is 0, or 1 after the sign, and the width
        // counts the sign: -42 at width 5 gives "-0042".
        for (int i = out->GetLength() + n; i < width; ++i) out->AppendChar('0');
    }
    while (n > 0) out->AppendChar(digits[--n]);
}

// Fixed-point text of x with precision fraction digits; the point is always
// written. With trim, trailing fraction zeros and a bare point are dropped.
void FormatDouble(double x, int precision, bool trim, ByteString* out) {
    bool negative = x < 0;
    if (std::isnan(x)) {
        out->AppendCString("nan");
        return;
    }
    if (negative) x = -x;
    if (std::isinf(x)) {
        out->AppendCString(negative ? "-inf" : "inf");
        return;
    }
    // Rounds half up on the magnitude: 0.125 at precision 2 scales to floor(12.5 + 0.5) = 13,
    // written "0.13".
    double scaled = std::floor(x * std::pow(10.0, precision) + 0.5);
    // A product that overflows to infinity drops one fraction digit per try, down to precision 0.
    while (!std::isfinite(scaled) && precision > 0) {
        --precision;
        scaled = std::floor(x * std::pow(10.0, precision) + 0.5);
    }
    // Produced from the least significant end: fraction, point, integer part.
    char work[kMaxFormatPrecision + 320];
    int n = 0;
    auto peel = [&]() {
        // Divides off the lowest digit; the + 0.5 absorbs a scaled value lying just under a
        // multiple of ten, and the clamp to 0..9 absorbs rounding error in large values.
        double next = std::floor((scaled + 0.5) * 0.1);
        double d = scaled - next * 10.0;
        int digit = d < 0 ? 0 : d > 9 ? 9 : static_cast<int>(d);
        work[n++] = static_cast<char>('0' + digit);
        scaled = next;
    };
    for (int i = 0; i < precision; ++i) peel();
    work[n++] = '.';
    do {
        peel();
    } while (scaled >= 1.0 && n < static_cast<int>(sizeof(work)) - 1);
    int start = 0;
    // For example, 1.50 at precision 2 leaves work "05.1"; start skips the '0' and stops at '5',
    // giving "1.5". At precision 0 only the point is dropped, so 0.25 gives "0".
    if (trim) {
        while (start < precision && work[start] == '0') ++start;
        if (start == precision) ++start;  // the point
    }
    if (negative) out->AppendChar('-');
    for (int i = n - 1; i >= start; --i) out->AppendChar(work[i]);
}

void AppendBlanks(ByteString* out, long long n) {
    static const char kBlanks[] =
        "                                                                ";
    const int chunk = static_cast<int>(sizeof(kBlanks) - 1);
    // Appends in chunks the size of kBlanks; a zero or negative count appends nothing.
    while (n > 0) {
        int step = n < chunk ? static_cast<int>(n) : chunk;
        out->AppendBytes(kBlanks, step);
        n -= step;
    }
}

void AppendPadded(ByteString* out, const char* text, int len, int width, bool padLeft) {
    // Text longer than width is kept whole; padLeft puts the blanks first, right-aligning the
    // text.
    int pad = width > len ? width - len : 0;
    if (padLeft) AppendBlanks(out, pad);
    out->AppendBytes(text, len);
    if (!padLeft) AppendBlanks(out, pad);
}

}  // namespace

// --- construction ---------------------------------------------------------

ByteString::ByteString() {
    // With buffer_ null, Resize allocates the first block and sets the length to 0.
    Resize(0);
}

ByteString::ByteString(const char* text, int hexEncoded) : hexEncoded_(hexEncoded) {
    // A null text makes an empty string; a text past kMaxLength throws before any copy.
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<std::size_t>(kMaxLength)) OutOfMemory();
    Resize(static_cast<int>(n));
    if (n) std::memcpy(buffer_, text, n);
    length_ = static_cast<int>(n);
    buffer_[length_] = 0;
}

ByteString::ByteString(const char* bytes, int n, int hexEncoded) : hexEncoded_(hexEncoded) {
    // A negative count or null bytes give an empty string.
    if (n < 0 || !bytes) n = 0;
    if (n > kMaxLength) OutOfMemory();
    Resize(n);
    if (n) std::memcpy(buffer_, bytes, static_cast<std::size_t>(n));
    length_ = n;
    buffer_[length_] = 0;
}

ByteString::ByteString(const ByteString& other)
    : ByteString(other.buffer_, other.length_, other.hexEncoded_) {}

ByteString::ByteString(ByteString&& other) noexcept
    : length_(other.length_), buffer_(other.buffer_), hexEncoded_(other.hexEncoded_) {
    // Leave other a valid empty string: it may still be read or reused.
    other.buffer_ = nullptr;
    other.length_ = 0;
    // other gets a block of its own, so it keeps a terminator and its destructor frees only that
    // block.
    other.Resize(0);
}

ByteString& ByteString::operator=(const ByteString& other) {
    if (this != &other) AssignCopy(&other);
    return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
    if (this != &other) {
        // Swapping hands this string's old block to other, which frees it when destroyed.
        std::swap(length_, other.length_);
        std::swap(buffer_, other.buffer_);
        std::swap(hexEncoded_, other.hexEncoded_);
    }
    return *this;
}

ByteString::~ByteString() {
    // The run's charge is returned before the block goes back to the heap.
    if (buffer_) MemRunAccount(-MemBlockBytes(buffer_));
    std::free(buffer_);
}

ByteString* ByteString::CreateEmpty() {
    return new ByteString();
}

ByteString* ByteString::CreateFromCString(const char* text, int hexEncoded) {
    return new ByteString(text, hexEncoded);
}

ByteString* ByteString::CreateFromBytes(const char* bytes, int n, int hexEncoded) {
    return new ByteString(bytes, n, hexEncoded);
}

ByteString* ByteString::CreateFromSubstring(const ByteString* other, int pos, int n,
                                            int hexEncoded) {
    // A null other counts as empty; pos is clamped to 0..length and n to what follows pos, so
    // length 5, pos 3, n 10 copies 2 bytes.
    int len = other ? other->length_ : 0;
    if (pos < 0) pos = 0;
    if (pos > len) pos = len;
    if (n < 0) n = 0;
    if (n > len - pos) n = len - pos;
    return new ByteString(other ? other->buffer_ + pos : nullptr, n, hexEncoded);
}

ByteString* ByteString::CreateCopy(const ByteString* other) {
    // other must not be null; its members are read directly.
    return new ByteString(other->buffer_, other->length_, other->hexEncoded_);
}

ByteString* ByteString::Clone() const {
    return CreateCopy(this);
}

ByteString* ByteString::AssignCopy(const ByteString* other) {
    if (other == this) return this;
    Resize(other->length_);
    if (other->length_)
        std::memcpy(buffer_, other->buffer_, static_cast<std::size_t>(other->length_));
    length_ = other->length_;
    buffer_[length_] = 0;
    hexEncoded_ = other->hexEncoded_;
    return this;
}

// --- capacity -------------------------------------------------------------

int ByteString::CapacityFor(int length) {
    // delta doubles from 8 until it reaches length or 2^20, then length + delta is rounded down to
    // a multiple of delta. For example, 0 gives 8, 10 gives 16 and 16 gives 32. The capacity
    // always exceeds the length by at least one byte for the NUL, and past 1 MiB it grows in 1 MiB
    // steps.
    int delta = 8;
    while (delta < length && delta < (1 << 20)) delta <<= 1;
    return (length + delta) & ~(delta - 1);
}

int ByteString::GetCapacity() const {
    return CapacityFor(length_);
}

void ByteString::Resize(int n) {
    if (n < 0) n = 0;
    if (n > kMaxLength) OutOfMemory();
    int capacity = CapacityFor(n);
    // The same size class keeps the block; otherwise realloc resizes or moves it. length_ is left
    // for the caller to set afterwards.
    if (buffer_ && capacity == CapacityFor(length_)) return;
    bool fresh = buffer_ == nullptr;
    buffer_ = AllocBuffer(buffer_, capacity);
    if (fresh) length_ = 0;
    int keep = n < length_ ? n : length_;
    // The terminator goes at the shorter of the old and new lengths, which CapacityFor keeps
    // inside the block.
    buffer_[keep] = 0;
}

// --- editing --------------------------------------------------------------

ByteString* ByteString::Clear() {
    Resize(0);
    length_ = 0;
    buffer_[0] = 0;
    return this;
}

ByteString* ByteString::AppendChar(char c) {
    return AppendBytes(&c, 1);
}

ByteString* ByteString::AppendString(const ByteString* other) {
    return AppendBytes(other->buffer_, other->length_);
}

ByteString* ByteString::AppendCString(const char* text) {
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kMaxLength)) OutOfMemory();
    return AppendBytes(text, static_cast<int>(n));
}

ByteString* ByteString::AppendBytes(const char* bytes, int n) {
    if (n <= 0) return this;
    // Written as a subtraction so that length_ + n cannot overflow before the check.
    if (n > kMaxLength - length_) OutOfMemory();
    // bytes may point into this string's own buffer, which Resize may move.
    bool inside = buffer_ && std::less_equal<const char*>()(buffer_, bytes) &&
                  std::less<const char*>()(bytes, buffer_ + length_);
    // The offset is saved because Resize may realloc; std::less_equal and std::less give a total
    // order even for pointers into unrelated objects.
    std::ptrdiff_t offset = inside ? bytes - buffer_ : 0;
    Resize(length_ + n);
    if (inside) bytes = buffer_ + offset;
    std::memcpy(buffer_ + length_, bytes, static_cast<std::size_t>(n));
    length_ += n;
    buffer_[length_] = 0;
    return this;
}

ByteString* ByteString::InsertChar(int pos, char c) {
    return InsertBytes(pos, &c, 1);
}

ByteString* ByteString::InsertCString(int pos, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kMaxLength)) OutOfMemory();
    return InsertBytes(pos, text, static_cast<int>(n));
}

ByteString* ByteString::InsertBytes(int pos, const char* bytes, int n) {
    if (n <= 0) return this;
    if (n > kMaxLength - length_) OutOfMemory();
    if (pos < 0) pos = 0;
    if (pos > length_) pos = length_;
    // Copy first: bytes may point into this string's buffer.
    ByteString copy(bytes, n, 0);
    Resize(length_ + n);
    // Opens a gap of n bytes at pos by moving the tail up; the terminator is rewritten afterwards.
    std::memmove(buffer_ + pos + n, buffer_ + pos, static_cast<std::size_t>(length_ - pos));
    std::memcpy(buffer_ + pos, copy.buffer_, static_cast<std::size_t>(n));
    length_ += n;
    buffer_[length_] = 0;
    return this;
}

ByteString* ByteString::Erase(int pos, int n) {
    // An out-of-range pos or a non-positive n leaves the string unchanged; n is clamped to the
    // bytes after pos.
    if (pos < 0 || n <= 0 || pos >= length_) return this;
    if (n > length_ - pos) n = length_ - pos;
    std::memmove(buffer_ + pos, buffer_ + pos + n, static_cast<std::size_t>(length_ - pos - n));
    int newLength = length_ - n;
    // Bytes are moved before Resize so they are already in place if the block is reallocated, and
    // Resize runs while length_ is still the old length.
    Resize(newLength);
    length_ = newLength;
    buffer_[length_] = 0;
    return this;
}

// ASCII only: the process locale (GTK sets one) must not change how the
// library folds bytes.
ByteString* ByteString::UpperCase() {
    for (int i = 0; i < length_; ++i) {
        if (buffer_[i] >= 'a' && buffer_[i] <= 'z') buffer_[i] = static_cast<char>(buffer_[i] - 32);
    }
    return this;
}

ByteString* ByteString::LowerCase() {
    for (int i = 0; i < length_; ++i) {
        if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] = static_cast<char>(buffer_[i] + 32);
    }
    return this;
}

int ByteString::Compare(const ByteString* other) const {
    int n = length_ < other->length_ ? length_ : other->length_;
    for (int i = 0; i < n; ++i) {
        // Bytes compare as signed char, so bytes 0x80 and above sort before ASCII; equal prefixes
        // fall back to the length difference, so "ab" against "abc" gives -1.
        int a = static_cast<signed char>(buffer_[i]);
        int b = static_cast<signed char>(other->buffer_[i]);
        if (a != b) return a - b;
    }
    return length_ - other->length_;
}

int ByteString::CompareCString(const char* text) const {
    for (int i = 0;; ++i) {
        bool textEnd = text[i] == 0;
        // Unlike Compare, a length mismatch gives only -1 or 1, and the comparison stops at text's
        // NUL.
        if (i == length_) return textEnd ? 0 : -1;
        if (textEnd) return 1;
        int a = static_cast<signed char>(buffer_[i]);
        int b = static_cast<signed char>(text[i]);
        if (a != b) return a - b;
    }
}

// --- formatter ------------------------------------------------------------

ByteString* ByteString::FormatV(const char* format, const FormatArg* args, int argCount) {
    ByteString* s = new ByteString();
    s->AppendFormatV(format, args, argCount);
    return s;
}

// Literal runs are copied as they are; "{{" gives '{', and a '}' or "}}" gives one '}'. Any
// malformed spec, unknown conversion, out-of-order index or wrong argument type stops formatting,
// keeping what was already appended.
ByteString* ByteString::AppendFormatV(const char* format, const FormatArg* args, int argCount) {
    int taken = 0;
    const char* p = format;
    while (*p) {
        if (*p == '}') {
            AppendChar('}');
            p += p[1] == '}' ? 2 : 1;
            continue;
        }
        if (*p != '{') {
            const char* run = p;
            while (*p && *p != '{' && *p != '}') ++p;
            AppendBytes(run, static_cast<int>(p - run));
            continue;
        }
        if (p[1] == '{') {
            AppendChar('{');
            p += 2;
            continue;
        }
        if (!IsDigit(p[1])) return this;
        ++p;
        int index = ParseDecimal(&p, 1 << 30);
        if (*p != ':') return this;
        ++p;
        bool reverseAlign = false;
        if (*p == '-') {
            reverseAlign = true;
            ++p;
        }
        bool zeroFill = *p == '0';
        int width = ParseDecimal(&p, kMaxFormatWidth);
        int precision = 0;
        if (*p == '.') {
            ++p;
            precision = ParseDecimal(&p, kMaxFormatPrecision);
        }
        // The l forms are accepted as synonyms of the plain conversions.
        const ConvName* conv = nullptr;
        for (const ConvName& c : kConversions) {
            std::size_t n = std::strlen(c.name);
            if (std::strncmp(p, c.name, n) == 0) {
                conv = &c;
                p += n;
                break;
            }
        }
        if (!conv || *p != '}') return this;
        ++p;
        // An index may repeat any earlier one or take the next unused one: in "{0:d}{2:d}"
        // formatting stops at {2}, since only argument 0 has been taken.
        if (index > taken || index >= argCount) return this;
        if (index == taken) ++taken;
        const FormatArg& arg = args[index];

        switch (conv->conv) {
            case Conv::D:
            case Conv::X:
            case Conv::O:
            case Conv::B:
            case Conv::UD:
            case Conv::UX:
            case Conv::UO:
            case Conv::UB: {
                if (!IsInteger(arg)) return this;
                bool asUnsigned = conv->conv >= Conv::UD;
                int radix = 10;
                switch (conv->conv) {
                    case Conv::X:
                    case Conv::UX:
                        radix = 16;
                        break;
                    case Conv::O:
                    case Conv::UO:
                        radix = 8;
                        break;
                    case Conv::B:
                    case Conv::UB:
                        radix = 2;
                        break;
                    default:
                        break;
                }
                ByteString number;
                FormatInteger(arg, radix, asUnsigned, zeroFill, width, &number);
                // Numbers right-align by default and "-" left-aligns them; with the 0 flag
                // FormatInteger has already reached width, so no blanks are added.
                AppendPadded(this, number.buffer_, number.length_, width, !reverseAlign);
                break;
            }
            case Conv::F:
            case Conv::G: {
                double d;
                if (arg.GetType() == FormatArg::Type::Double) {
                    d = arg.GetDouble();
                } else if (arg.GetType() == FormatArg::Type::Signed) {
                    d = static_cast<double>(arg.GetSigned());
                } else if (arg.GetType() == FormatArg::Type::Unsigned) {
                    d = static_cast<double>(arg.GetUnsigned());
                } else {
                    return this;
                }
                ByteString text;
                // g trims trailing fraction zeros; f keeps exactly precision digits.
                FormatDouble(d, precision, conv->conv == Conv::G, &text);
                AppendPadded(this, text.buffer_, text.length_, width, !reverseAlign);
                break;
            }
            case Conv::C: {
                if (!IsInteger(arg)) return this;
                char c = static_cast<char>(UnsignedBits(arg) & 0xff);
                // Characters and text left-align by default, the opposite of numbers: "{0:5s}"
                // with "ab" gives "ab" followed by three blanks.
                AppendPadded(this, &c, 1, width, reverseAlign);
                break;
            }
            case Conv::S:
            case Conv::T: {
                const char* text = nullptr;
                int n = 0;
                if (arg.GetType() == FormatArg::Type::Text) {
                    text = arg.GetText();
                    n = text ? static_cast<int>(std::strlen(text)) : 0;
                } else if (arg.GetType() == FormatArg::Type::String) {
                    // A null String argument formats as empty text.
                    if (arg.GetString()) {
                        text = arg.GetString()->buffer_;
                        n = arg.GetString()->length_;
                    }
                } else {
                    return this;
                }
                AppendPadded(this, text, n, width, reverseAlign);
                break;
            }
            case Conv::W: {
                if (!IsInteger(arg)) return this;
                // Unsigned values are clamped before the conversion so large ones cannot turn
                // negative; signed ones are clamped after, and a negative count appends no blanks.
                // The spec's width and precision are ignored.
                long long w = arg.GetType() == FormatArg::Type::Signed
                                  ? arg.GetSigned()
                                  : static_cast<long long>(arg.GetUnsigned() > kMaxFormatWidth
                                                               ? kMaxFormatWidth
                                                               : arg.GetUnsigned());
                if (w > kMaxFormatWidth) w = kMaxFormatWidth;
                AppendBlanks(this, w);
                break;
            }
        }
    }
    return this;
}
