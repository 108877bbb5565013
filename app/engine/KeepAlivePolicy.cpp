#include "app/engine/KeepAlivePolicy.h"

namespace dawnbox {

namespace {

constexpr std::int64_t crashLoopWindowNanoseconds = 30'000'000'000;
constexpr std::size_t crashLoopLimit = 5;

} // namespace

bool supportsKeepAlive(StartupItemType type) {
    return type == StartupItemType::app || type == StartupItemType::script || type == StartupItemType::binary;
}

bool keepAliveRestarts(const StatusChange& change, const std::function<KeepAliveMode()>& mode) {
    if (change.paused || !supportsKeepAlive(change.type))
        return false;
    switch (change.status) {
    case ExecutionStatus::failed:
        return mode() != KeepAliveMode::onSuccess;
    case ExecutionStatus::succeeded:
        return mode() != KeepAliveMode::onFail;
    case ExecutionStatus::terminated:
        return change.previous == ExecutionStatus::running && change.type == StartupItemType::app;
    case ExecutionStatus::notStarted:
    case ExecutionStatus::running:
        break;
    }
    return false;
}

CrashLoopCheck checkCrashLoop(const std::vector<std::int64_t>& terminationTimestamps, std::int64_t now) {
    CrashLoopCheck check;
    for (const std::int64_t time : terminationTimestamps) {
        if (now - time < crashLoopWindowNanoseconds)
            check.terminationTimestamps.push_back(time);
    }
    check.terminationTimestamps.push_back(now);
    check.isCrashLoop = check.terminationTimestamps.size() > crashLoopLimit;
    return check;
}

} // namespace dawnbox
