#pragma once

#include "app/engine/Settings.h"
#include "app/engine/StartupItemType.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The rules of keep-alive, apart from their effects: whether an assignment of an item's status restarts it,
// and whether the crash-loop guard lets a restart through. ItemKeepAlive acts on them.

namespace dawnbox {

/// Applications, scripts and binaries can be kept alive; links, shortcuts and other files cannot.
bool supportsKeepAlive(StartupItemType type);

/// One assignment of an item's status, as keep-alive sees it.
struct StatusChange {
    ExecutionStatus status = ExecutionStatus::notStarted;
    ExecutionStatus previous = ExecutionStatus::notStarted;
    StartupItemType type = StartupItemType::other;
    /// Keep-alive is paused for the item (`ignoreKeepAlive`).
    bool paused = false;
};

/// Whether keep-alive goes on to the crash-loop guard after `change`. Only applications, scripts and
/// binaries are kept alive, and never while paused. A failed run restarts unless the mode is `onSuccess`, a
/// successful one unless it is `onFail`; a terminated one only when an application ended while running
/// (scripts and binaries are terminated on purpose). `mode` is asked only when the answer depends on it.
bool keepAliveRestarts(const StatusChange& change, const std::function<KeepAliveMode()>& mode);

/// The crash-loop guard's view of an end at `now`.
struct CrashLoopCheck {
    /// The earlier ends less than 30 seconds before `now`, in their order, then `now`.
    std::vector<std::int64_t> terminationTimestamps;
    /// More than five ends within those 30 seconds: the item is not restarted.
    bool isCrashLoop = false;
};

/// Records an end at `now` (monotonic nanoseconds) among the earlier ends `terminationTimestamps`.
CrashLoopCheck checkCrashLoop(const std::vector<std::int64_t>& terminationTimestamps, std::int64_t now);

/// Why an item that is to be kept alive was not started again: keep-alive stopped after `ends` ends within
/// the guard's 30 seconds; `lastFailure` is why the last of them failed, when that is known.
QString keepAliveStoppedText(std::size_t ends, const std::optional<QString>& lastFailure);

} // namespace dawnbox
