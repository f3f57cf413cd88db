/*
 * Hands every caller one shared set of code tables, built on first use.
 */
#include "pdf/core/CCITTCodes.h"

namespace CCITTCodes {

const Tables& CodeTables() {
    static const Tables tables;
    return tables;
}

}  // namespace CCITTCodes
