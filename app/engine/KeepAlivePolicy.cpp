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

QString keepAliveStoppedText(std::size_t ends, const std::optional<QString>& lastFailure) {
    // Whatever the runs ended with: an item that exits with 0 at once is given up as well.
    const QString stopped = QStringLiteral("Keep alive stopped");
    QString text = stopped + QStringLiteral(": the item ended %1 times within 30 seconds").arg(ends);
    // A later end of an item given up already (an application that was found running again) says it once.
    if (lastFailure && !lastFailure->startsWith(stopped))
        text += QStringLiteral(". The last time: ") + *lastFailure;
    return text;
}

} // namespace dawnbox
