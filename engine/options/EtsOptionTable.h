// The engine's own tag definitions: every option it reads, the front end's tags and the
// presets "screen", "minsize" and "noimage".
#pragma once

#include "engine/options/EtsTagSet.h"

// The static, null-terminated table, for etsopt_initialize (flags 0).
const EtsTagDefinition* ets_option_table();
