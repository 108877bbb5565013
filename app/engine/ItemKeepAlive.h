#pragma once

#include "app/engine/StartupItemType.h"

#include <functional>
#include <memory>

namespace forgekit {
class AsyncTask;
} // namespace forgekit

namespace dawnbox {

class StartupItem;
class ItemState;

/// Keeps one item alive and ends it on request: applies the keep-alive rules (`KeepAlivePolicy.h`) to every
/// change of the item's status, restarts it behind the crash-loop guard, and stops, restarts and force-quits
/// it. Part of its item, which it changes through `ItemState`. Main thread.
class ItemKeepAlive {
public:
    explicit ItemKeepAlive(StartupItem& item)
        : m_item(item) {}
    ItemKeepAlive(const ItemKeepAlive&) = delete;
    ItemKeepAlive& operator=(const ItemKeepAlive&) = delete;

    /// The keep-alive decision, run after every assignment of the item's status with the status it replaced.
    void handleStatusChange(ExecutionStatus previous);
    /// Records the end of a run for the crash-loop guard, drops the item when its file is gone, and
    /// schedules a start 3 seconds later when keep-alive is on for it.
    void restartWithCrashLoopGuard();
    void stop(std::function<void(bool)> completion, std::shared_ptr<forgekit::AsyncTask> task);
    void restart(std::function<void(bool)> completion);
    void forceQuit();

private:
    /// The door to the item's state.
    ItemState state() const;

    StartupItem& m_item;
};

} // namespace dawnbox
