// A PdfObject holder that frees its value when it goes out of scope, for the
// many short-lived look-ups the graphics layer makes.
#pragma once

#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfObject.h"

class ScopedObject {
public:
    ScopedObject() = default;
    ~ScopedObject() { obj_.Free(); }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;

    // Frees the held value and returns the empty holder, ready to be filled.
    PdfObject* Reset() {
        obj_.Free();
        return &obj_;
    }
    PdfObject* get() { return &obj_; }
    const PdfObject* get() const { return &obj_; }
    PdfObject* operator->() { return &obj_; }
    const PdfObject* operator->() const { return &obj_; }

    // Convenience look-ups that replace the held value.
    PdfObject* Lookup(PdfDict* dict, const char* key) { return dict->Lookup(key, Reset()); }
    PdfObject* LookupNoFetch(PdfDict* dict, const char* key) {
        return dict->LookupNoFetch(key, Reset());
    }
    PdfObject* Get(PdfArray* array, int i) { return array->Get(i, Reset()); }
    PdfObject* GetNoFetch(PdfArray* array, int i) { return array->GetNoFetch(i, Reset()); }

private:
    PdfObject obj_;
};

// The number in element i of array, or 0 when it is missing or not a number.
inline double ArrayNumberOrZero(PdfArray* array, int i) {
    ScopedObject o;
    return o.Get(array, i)->GetNumber();
}
