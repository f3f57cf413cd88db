// Everything a logging caller needs: field maps, clients, routes, destinations
// and formatters.
#pragma once

#include "logging/ALFClient.h"
#include "logging/ALFDestination.h"
#include "logging/ALFFormatter.h"
#include "logging/ALFMessage.h"
#include "logging/ALFRoute.h"
#include "logging/LogMap.h"
#include "logging/LogValue.h"
