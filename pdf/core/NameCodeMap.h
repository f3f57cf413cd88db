// An open-addressing map from glyph names to codes; absent names map to 0.
#pragma once

class NameCodeMap {
public:
    NameCodeMap();
    ~NameCodeMap();
    NameCodeMap(const NameCodeMap&) = delete;
    NameCodeMap& operator=(const NameCodeMap&) = delete;

    // Copies name; replaces the code of a name already present.
    void Add(const char* name, int code);
    // 0 when absent (a name mapped to 0 cannot be told from a missing one).
    int Lookup(const char* name) const;

    int GetSlotCount() const { return size_; }

private:
    struct Slot {
        char* name;
        int code;
    };
    static unsigned Hash(const char* name);
    void Grow();

    Slot* table_;
    int size_;
    // Every Add counts, replacements included, so the table keeps growing
    // ahead of its fill and a probe always meets an empty slot.
    int count_ = 0;
};
