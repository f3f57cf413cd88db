#include "pdf/core/PdfObject.h"

#if __has_include("pdf/core/CrossRefTable.h")
#include "pdf/core/CrossRefTable.h"
#define KOMPAX_HAVE_CROSS_REF_TABLE 1
#endif

PdfObject* PdfObject::Fetch(CrossRefTable* table, PdfObject* out, int recursion) const {
#ifdef KOMPAX_HAVE_CROSS_REF_TABLE
    if (kind == objRef && table) return table->Fetch(value.ref.num, value.ref.gen, out, recursion);
#else
    // Until the table exists no object can name one.
    (void)table;
    (void)recursion;
#endif
    return Copy(out);
}
