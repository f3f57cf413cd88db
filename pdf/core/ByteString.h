// The reading library's byte string: any bytes (zero included), always followed
// by a terminating zero, with a formatter of numbered placeholders ("{0:d}")
// that builds every library message.
#pragma once

#include <cstdint>
#include <type_traits>

class ByteString;

// One typed argument of the numbered-placeholder formatter. Each argument keeps
// its own type and width, so reusing an index with another conversion never
// reads the wrong bits (integers of any width, doubles, char, texts and
// ByteString pointers are accepted; anything else does not compile).
class FormatArg {
public:
    enum class Type { None, Signed, Unsigned, Double, Text, String };

    FormatArg() = default;
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    FormatArg(T v) : type_(std::is_signed_v<T> ? Type::Signed : Type::Unsigned), bytes_(sizeof(T)) {
        if constexpr (std::is_signed_v<T>) {
            s_ = static_cast<std::int64_t>(v);
        } else {
            u_ = static_cast<std::uint64_t>(v);
        }
    }
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    FormatArg(T v) : type_(Type::Double), bytes_(sizeof(T)), d_(static_cast<double>(v)) {}
    FormatArg(const char* text) : type_(Type::Text), text_(text) {}
    FormatArg(const ByteString* str) : type_(Type::String), str_(str) {}
    FormatArg(const ByteString& str) : type_(Type::String), str_(&str) {}

    Type GetType() const { return type_; }
    // Byte width of the original integer or floating type.
    int GetBytes() const { return bytes_; }
    std::int64_t GetSigned() const { return s_; }
    std::uint64_t GetUnsigned() const { return u_; }
    double GetDouble() const { return d_; }
    const char* GetText() const { return text_; }
    const ByteString* GetString() const { return str_; }

private:
    Type type_ = Type::None;
    int bytes_ = 0;
    union {
        std::int64_t s_;
        std::uint64_t u_;
        double d_;
        const char* text_;
        const ByteString* str_ = nullptr;
    };
};

class ByteString {
public:
    // Constructors for values on the stack or inside other records.
    ByteString();
    explicit ByteString(const char* text, int hexEncoded = 0);
    ByteString(const char* bytes, int n, int hexEncoded);
    ByteString(const ByteString& other);  // copies the flag
    ByteString(ByteString&& other) noexcept;
    ByteString& operator=(const ByteString& other);
    ByteString& operator=(ByteString&& other) noexcept;
    ~ByteString();

    // Heap constructors; the result is released with delete.
    static ByteString* CreateEmpty();
    static ByteString* CreateFromCString(const char* text, int hexEncoded = 0);
    static ByteString* CreateFromBytes(const char* bytes, int n, int hexEncoded = 0);
    // The caller keeps pos and n inside other (they are clamped, not trusted).
    static ByteString* CreateFromSubstring(const ByteString* other, int pos, int n,
                                           int hexEncoded = 0);
    static ByteString* CreateCopy(const ByteString* other);

    ByteString* Clone() const;
    ByteString* AssignCopy(const ByteString* other);

    int GetLength() const { return length_; }
    const char* GetCString() const { return buffer_; }
    char* Data() { return buffer_; }
    const char* Data() const { return buffer_; }
    // Out-of-range positions read 0 and write nothing.
    char GetChar(int i) const { return i >= 0 && i < length_ ? buffer_[i] : 0; }
    void SetChar(int i, char c) {
        if (i >= 0 && i < length_) buffer_[i] = c;
    }
    int IsHexEncoded() const { return hexEncoded_; }
    void SetHexEncoded(int flag) { hexEncoded_ = flag; }
    // Bytes allocated for the buffer, terminating zero included.
    int GetCapacity() const;

    ByteString* Clear();
    ByteString* AppendChar(char c);
    ByteString* AppendString(const ByteString* other);
    ByteString* AppendCString(const char* text);
    ByteString* AppendBytes(const char* bytes, int n);
    // For 0 <= pos <= length; other positions are clamped into that range.
    ByteString* InsertChar(int pos, char c);
    ByteString* InsertCString(int pos, const char* text);
    ByteString* InsertBytes(int pos, const char* bytes, int n);
    ByteString* Erase(int pos, int n);
    ByteString* UpperCase();
    ByteString* LowerCase();

    // 0 when equal; else the difference of the first differing bytes taken as
    // signed 8-bit values, or the difference of the lengths for a prefix.
    int Compare(const ByteString* other) const;
    // 0 when equal; 1 when this is longer, -1 when text is longer, else the
    // difference of the first differing bytes (signed).
    int CompareCString(const char* text) const;

    // Numbered placeholders: "{index:[-][0][width][.precision]conversion}",
    // conversions d x o b, ud ux uo ub, ld lx lo lb, uld ulx ulo ulb, f g, c s t
    // w; "{{" and "}}" for braces. A malformed placeholder ends the output.
    template <typename... Args>
    ByteString* AppendFormat(const char* format, const Args&... args) {
        const FormatArg list[] = {FormatArg(), FormatArg(args)...};
        return AppendFormatV(format, list + 1, static_cast<int>(sizeof...(Args)));
    }
    ByteString* AppendFormatV(const char* format, const FormatArg* args, int argCount);
    template <typename... Args>
    static ByteString* Format(const char* format, const Args&... args) {
        const FormatArg list[] = {FormatArg(), FormatArg(args)...};
        return FormatV(format, list + 1, static_cast<int>(sizeof...(Args)));
    }
    static ByteString* FormatV(const char* format, const FormatArg* args, int argCount);

    // Largest length a ByteString can hold; growing past it throws MemAllocationError
    // like a failed allocation (Mem.h), so callers bound file-driven lengths first.
    static constexpr int kMaxLength = 0x7fffffff - (1 << 20) - 1;

private:
    void Resize(int n);
    static int CapacityFor(int length);

    int length_ = 0;
    char* buffer_ = nullptr;
    int hexEncoded_ = 0;
};
