// What the window layer does for the configuration model (config/): it lends the toolkit's
// message catalogue and picture decoders (ConfigToolkit), and shows the model's reports,
// which the model sends through the logging framework in the "config" domain, in the
// toolkit's log: errors through wxLogError (a dialog in the program), debug reports as debug
// traces.
#pragma once

#include <memory>

#include "logging/ALFDestination.h"

class CALFClient;

namespace Orvane {

// Sends the messages it is given to the toolkit's log at their level.
class ToolkitLogDestination : public CALFDestination {
public:
    ToolkitLogDestination();
    bool Write(CALFClient* client, const CALFMessagePtr& message) override;
};

// Adds a ToolkitLogDestination and a route of the "config" domain's messages to it to the
// client.
void RouteConfigReportsToToolkitLog(CALFClient& client);

// Once per process, at the window layer's start (later calls do nothing): installs the
// toolkit's ConfigToolkit and routes the configuration reports of the calling thread (the
// windows' thread) to the toolkit's log. A job's thread keeps its own client: the model's
// reports there go to the job's log.
void InstallToolkitConfigServices();

}  // namespace Orvane
