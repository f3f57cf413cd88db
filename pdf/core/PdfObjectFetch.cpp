/*
 * Resolves a reference through the given table; any other value is copied.
 */
#include "pdf/core/PdfObject.h"

#include "pdf/core/CrossRefTable.h"

PdfObject* PdfObject::Fetch(CrossRefTable* table, PdfObject* out, int recursion) const {
    if (kind == objRef && table) return table->Fetch(value.ref.num, value.ref.gen, out, recursion);
    return Copy(out);
}
