/*
 * Builds the per-object table in the options, releasing any previous one through the free function
 * stored with it, and stores ets_free_object_table as the releaser of the new one.
 */
#include "engine/scan/EtsObjectInfo.h"

#include <cstdlib>

#include "engine/base/EtsResult.h"
#include "pdf/core/CrossRefTable.h"

void ets_free_object_table(EtsObjectInfo* objects) {
    std::free(objects);
}

int ets_build_object_table(CrossRefTable* xref, EtsOptions& options) {
    if (options.objects && options.freeObjects) options.freeObjects(options.objects);
    options.objects = nullptr;
    options.objectCount = 0;
    options.freeObjects = nullptr;
    const int last = xref ? xref->GetLast() : -1;
    // One row per number up to the last: a last number of 9 gives 10 rows; a null cross-reference
    // leaves no table and still answers ETS_DONE.
    const size_t count = last < 0 ? 0 : size_t(last) + 1;
    if (count == 0) return ETS_DONE;
    // calloc, not new: a failed allocation must become result 7, not an exception or an exit.
    auto* rows = static_cast<EtsObjectInfo*>(std::calloc(count, sizeof(EtsObjectInfo)));
    if (!rows) return ETS_OUT_OF_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        EtsObjectInfo& row = rows[i];
        // -1 marks a resolution not yet measured, since calloc leaves 0.
        row.xResolution = -1.0;
        row.yResolution = -1.0;
        const CrossRefEntry* e = xref->GetEntry(int(i));
        if (!e) continue;
        row.inUse = e->type != xrefEntryFree;
        row.generation = e->type == xrefEntryUncompressed ? e->gen : 0;
    }
    options.objects = rows;
    options.objectCount = int32_t(count);
    options.freeObjects = ets_free_object_table;
    return ETS_DONE;
}
