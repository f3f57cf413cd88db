// The log destination of one job execution: collects every message logged on
// the runner thread while the job runs, and hands them to the job as its log
// when the execution ends. Bounded: past the cap, messages are only counted and
// the log ends with their number.
#pragma once

#include <cstddef>
#include <memory>

#include "jobs/Job.h"
#include "logging/ALFDestination.h"

namespace Orvane {
namespace Queue {

class JobALFDestination : public CALFDestination {
public:
    // Messages kept per execution; a verbose run can log one line per image.
    static constexpr std::size_t kDefaultCap = 20000;

    explicit JobALFDestination(const std::shared_ptr<Job::JobImpl>& job,
                               std::size_t cap = kDefaultCap);
    ~JobALFDestination() override;

    [[nodiscard]] bool Write(CALFClient* client, const CALFMessagePtr& message) override;

private:
    std::shared_ptr<Job::JobImpl> job_;
    std::shared_ptr<JobLog> messages_;
    std::size_t cap_;
    std::size_t dropped_ = 0;
};

}  // namespace Queue
}  // namespace Orvane
