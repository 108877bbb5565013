#pragma once

#include "Forgekit/Util/WorkItem.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <qnamespace.h>

class QObject;

namespace forgekit {

/// Where delayed work for the main thread goes. The real scheduler uses precise Qt timers on the main loop;
/// tests install a fake one that runs due work when its clock is advanced.
class MainScheduler {
public:
    virtual ~MainScheduler() = default;
    /// Runs `item` on the main thread once `delayNanoseconds` have passed (0 means a later turn of the loop).
    /// A scheduler that lets go of an item without running it (it is destroyed, or the application ends
    /// first) cancels the item, so that its body and what that holds are released.
    virtual void schedule(std::int64_t delayNanoseconds, WorkItemPtr item) = 0;

    static MainScheduler& current();
    /// Installs `scheduler` (nullptr restores the real one).
    static void setCurrent(std::shared_ptr<MainScheduler> scheduler);
};

class QtMainScheduler : public MainScheduler {
public:
    /// The longest wait of one Qt timer (a signed 32-bit count of milliseconds, about 24.8 days).
    static constexpr std::int64_t longestQtTimerMs = std::numeric_limits<int>::max();

    /// `longestTimerMs` bounds each single timer; tests shorten it to see long delays through.
    explicit QtMainScheduler(std::int64_t longestTimerMs = longestQtTimerMs);
    void schedule(std::int64_t delayNanoseconds, WorkItemPtr item) override;

    /// Runs `item` on the calling thread's event loop once `delayNanoseconds` have passed, with a timer of
    /// `type` that is dropped when `context` (which must belong to the calling thread) goes. A delay longer
    /// than one timer can wait runs as a chain of timers, each waiting what is left by the current clock, so
    /// that the work never runs early. Dropped unrun, the item is cancelled.
    static void startTimer(QObject* context, std::int64_t delayNanoseconds, Qt::TimerType type,
                           WorkItemPtr item, std::int64_t longestTimerMs = longestQtTimerMs);
    /// The same for work already held for a queue (a hop from another thread that holds it on the way).
    static void startTimer(QObject* context, std::int64_t delayNanoseconds, Qt::TimerType type,
                           QueuedWork work, std::int64_t longestTimerMs = longestQtTimerMs);
    /// `startTimer` from any thread: called on the thread of `context`, at once; from another thread, on a
    /// later turn of that thread's loop, the wait counting from now however long the hop takes.
    static void startTimerOnThreadOf(QObject* context, std::int64_t delayNanoseconds, Qt::TimerType type,
                                     WorkItemPtr item, std::int64_t longestTimerMs = longestQtTimerMs);

private:
    std::int64_t m_longestTimerMs;
};

} // namespace forgekit
