#pragma once

#include "app/engine/StartupItemType.h"

#include <functional>
#include <memory>

namespace forgekit {
class AsyncTask;
} // namespace forgekit

namespace dawnbox {

class StartupItem;

/// Keeps one item alive and ends it on request: applies the keep-alive rules (`KeepAlivePolicy.h`) to every
/// change of the item's status, restarts it behind the crash-loop guard, and stops, restarts and force-quits
/// it. Part of its item, whose keep-alive members it serves. Main thread.
class ItemKeepAlive {
public:
    explicit ItemKeepAlive(StartupItem& item)
        : m_item(item) {}
    ItemKeepAlive(const ItemKeepAlive&) = delete;
    ItemKeepAlive& operator=(const ItemKeepAlive&) = delete;

    /// The keep-alive decision, run after every assignment of the item's status with the status it replaced.
    void handleStatusChange(ExecutionStatus previous);
    void restartWithCrashLoopGuard();
    void stop(std::function<void(bool)> completion, std::shared_ptr<forgekit::AsyncTask> task);
    void restart(std::function<void(bool)> completion);
    void forceQuit();

private:
    StartupItem& m_item;
};

} // namespace dawnbox
