// The process-wide map from runner thread to runner, so that a job can find the
// runner that executes it (and run its children inline on that runner).
#pragma once

#include <memory>
#include <thread>

namespace Orvane {
namespace Queue {

class Runner;

struct RunnerEntry {
    std::thread::id thread;
    std::shared_ptr<Runner> runner;
};

namespace RunnerRegistry {
void Add(std::thread::id thread, const std::shared_ptr<Runner>& runner);
void Remove(std::thread::id thread);
}  // namespace RunnerRegistry

// The calling thread's entry; an empty entry (no runner) on any other thread.
std::shared_ptr<RunnerEntry> CurrentRunnerEntry();

}  // namespace Queue
}  // namespace Orvane
