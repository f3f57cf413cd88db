// Everything a logging caller needs: field maps, clients, routes, destinations
// and formatters.
//
// The framework's contract with its callers: logging never fails the caller. Log
// calls, dispatch, routes' filters, destinations and formatters never throw out of
// the framework; a failure inside it (a filter that does not compile or run, a
// destination or a formatter that throws) is reported on the framework's one error
// channel, an "ALF Error: <text>" line on standard output (ALFErrorLine.h), and the
// message goes on to the other routes. The filter language beneath the routes
// (StackMachine.h) has one error type, CStackMachineException, which the routes
// catch.
#pragma once

#include "logging/ALFClient.h"
#include "logging/ALFDestination.h"
#include "logging/ALFFormatter.h"
#include "logging/ALFMessage.h"
#include "logging/ALFRoute.h"
#include "logging/LogMap.h"
#include "logging/LogValue.h"
