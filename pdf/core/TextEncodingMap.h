// Output text encodings (Unicode to bytes) that the settings object registers:
// resident range tables and conversion functions. Nothing in the program
// converts text through them yet; they are kept so that a settings file means
// the same to every program that reads it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

class TextEncodingMap {
public:
    struct Range {
        unsigned start, end;  // Unicode values, inclusive
        unsigned code;        // the code of start
        int bytes;            // bytes of a code
    };
    // Writes the code of u into buf (room bytes); the bytes written, 0 when u
    // has no code or does not fit.
    using ConvertFunc = int (*)(unsigned u, char* buf, int room);

    enum Kind { kFile = 0, kResident = 1, kFunction = 2 };

    static TextEncodingMap* MakeResident(const std::string& name, std::vector<Range> ranges,
                                         bool unicodeOut);
    static TextEncodingMap* MakeFunction(const std::string& name, ConvertFunc func,
                                         bool unicodeOut);

    const std::string& GetName() const { return name_; }
    Kind GetKind() const { return kind_; }
    bool IsUnicodeOut() const { return unicodeOut_; }
    int GetRangeCount() const { return static_cast<int>(ranges_.size()); }
    int MapUnicode(unsigned u, char* buf, int room) const;

    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // The conversion functions of "UTF-8" and "UCS-2".
    static int ToUtf8(unsigned u, char* buf, int room);
    static int ToUcs2(unsigned u, char* buf, int room);

private:
    TextEncodingMap() = default;
    std::string name_;
    Kind kind_ = kResident;
    bool unicodeOut_ = false;
    std::vector<Range> ranges_;
    ConvertFunc func_ = nullptr;
    std::atomic<int> refCount_{1};
};
