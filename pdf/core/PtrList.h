// A growable list of untyped pointers; the list never owns what they point to.
#pragma once

class PtrList {
public:
    PtrList();
    // Grows by increment items at a time instead of doubling (when > 0).
    explicit PtrList(int increment);
    ~PtrList();
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    int GetCount() const { return count; }
    // Null for an index outside 0..count-1.
    void* Get(int i) const { return i >= 0 && i < count ? data[i] : nullptr; }
    void Append(void* p);
    // Appends all of other's pointers in order (other may be this list).
    void AppendList(const PtrList* other);
    // Removes item i, closing the gap; null (and nothing removed) out of range.
    void* RemoveAt(int i);
    // Frees the data array and empties the list (also done by the destructor).
    void ReleaseOwnedBuffer();

    // Read directly by callers; change only through the operations above.
    void** data = nullptr;
    int capacity = 0;
    int count = 0;
    int increment = 0;

private:
    void GrowTo(int needed);
};
