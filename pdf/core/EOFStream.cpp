/*
 * Construction alone marks the chain as unsupported, before any read is tried.
 */
#include "pdf/core/EOFStream.h"

EOFStream::EOFStream(Stream* source) : FilterStream(source) {
    MarkDamaged(kDamageUnsupported);
}
