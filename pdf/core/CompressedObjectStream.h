// The objects of one object stream (PDF 1.5), parsed once and handed out as copies.
#pragma once

#include <vector>

#include "pdf/core/PdfObject.h"

class CrossRefTable;

class CompressedObjectStream {
public:
    // Fetches object stream streamNum through table and parses all its objects;
    // recursion is the nesting count of the fetch that asked for it.
    CompressedObjectStream(CrossRefTable* table, int streamNum, int recursion);
    ~CompressedObjectStream();
    CompressedObjectStream(const CompressedObjectStream&) = delete;
    CompressedObjectStream& operator=(const CompressedObjectStream&) = delete;

    bool IsOk() const { return ok_; }
    int GetStreamNum() const { return streamNum_; }
    int GetCount() const { return int(numbers_.size()); }
    int GetNumber(int index) const { return numbers_[size_t(index)]; }
    // A copy of object index when it is there and recorded as number num, else null.
    PdfObject* GetObject(int index, int num, PdfObject* out) const;

private:
    int streamNum_;
    std::vector<PdfObject> objects_;
    std::vector<int> numbers_;
    bool ok_ = false;
};
