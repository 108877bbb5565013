#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace forgekit {

/// A handle on an asynchronous operation that runs on the main loop in steps: whoever holds it can ask the
/// operation to stop (`cancel`), and the operation reports its end through it (`finish`). Cancelling only
/// sets a flag and tells the registered handlers; the operation decides what it does about it. Always owned
/// through `std::shared_ptr` (see `make`). May be used from any thread; the handlers run on the thread that
/// cancels.
class AsyncTask : public std::enable_shared_from_this<AsyncTask> {
    struct Private {
        explicit Private() = default;
    };

public:
    static std::shared_ptr<AsyncTask> make() { return std::make_shared<AsyncTask>(Private{}); }
    explicit AsyncTask(Private) {}
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;

    /// Marks the task cancelled and calls every handler registered through `onCancel`, once. Later calls do
    /// nothing. A finished task can still be marked cancelled.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    /// Marks the operation as ended; its handlers are dropped.
    void finish();
    bool isFinished() const { return m_finished.load(); }

    /// Calls `handler` when the task is cancelled: within the `cancel` call, or at once when the task is
    /// cancelled already. Dropping the subscription removes the handler.
    [[nodiscard]] Subscription onCancel(std::function<void()> handler);

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::map<std::uint64_t, std::function<void()>> m_handlers;
    std::uint64_t m_nextHandler = 0;
};

using AsyncTaskPtr = std::shared_ptr<AsyncTask>;

/// Waits `milliseconds` on the main loop without blocking it, then calls `wake` on the main thread. The
/// timing goes through `MainScheduler`, so a fake scheduler drives it. When `task` (if given) is cancelled
/// before the time is up, or already is, the wait ends early: `wake` runs on a later turn of the main loop
/// instead. `wake` runs at most once. Cancelling the returned work item drops the wait without waking.
WorkItemPtr sleepOnMain(std::int64_t milliseconds, const AsyncTaskPtr& task, std::function<void()> wake);

} // namespace forgekit
