// A font program held in memory with bounds-checked readers: the base of the
// Type 1 and CFF parsers, which read only names and encodings.
#pragma once

#include <cstdint>

class FoFiBase {
public:
    virtual ~FoFiBase();
    FoFiBase(const FoFiBase&) = delete;
    FoFiBase& operator=(const FoFiBase&) = delete;

    const unsigned char* GetData() const { return view_; }
    int GetLength() const { return length_; }

protected:
    // Keeps the buffer (freed with delete[] when owned).
    FoFiBase(const unsigned char* data, int length, bool owns);

    // Each reader clears ok and answers 0 when the bytes lie outside the view.
    int GetByte(int64_t pos, bool* ok) const;
    int GetU16BE(int64_t pos, bool* ok) const;
    uint32_t GetU32LE(int64_t pos, bool* ok) const;
    uint32_t GetUVarBE(int64_t pos, int size, bool* ok) const;
    bool CheckRegion(int64_t pos, int64_t size) const;

    // Replaces the program (taking ownership of data).
    void ReplaceData(unsigned char* data, int length);
    // Starts the view one byte later (a byte of junk before a CFF program).
    void SkipFirstByte();

    // Reads a whole file (binary) into a new buffer; null on failure.
    static unsigned char* ReadFile(const char* path, int* length);

private:
    const unsigned char* data_;
    const unsigned char* view_;
    int length_;
    bool owns_;
};
