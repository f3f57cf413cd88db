/*
 * Defines the reserved destination names as accessors that return an RString built once and never
 * destroyed, so references to them stay valid during exit.
 */
#include "logging/ALFDestination.h"

namespace ALFDestinationNames {

#define KOMPAX_DEST_NAME(fn, text)                                            \
    const Orvane::RString& fn() {                                             \
        static const Orvane::RString* const name = new Orvane::RString(text); \
        return *name;                                                         \
    }

KOMPAX_DEST_NAME(Null, "__null")
KOMPAX_DEST_NAME(Console, "__console")
KOMPAX_DEST_NAME(Stdout, "__stdout")
KOMPAX_DEST_NAME(Stderr, "__stderr")
KOMPAX_DEST_NAME(Debug, "__debug")

#undef KOMPAX_DEST_NAME

namespace {
// Calls every accessor during static initialisation, so the names are built then and not on some
// later first call.
const bool kInterned = [] {
    Null();
    Console();
    Stdout();
    Stderr();
    Debug();
    return true;
}();
}  // namespace

}  // namespace ALFDestinationNames
