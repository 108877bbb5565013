#include "Forgekit/Util/MainScheduler.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Shared.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

namespace forgekit {

namespace {
std::mutex schedulerMutex;
std::shared_ptr<MainScheduler> installedScheduler;
std::atomic<MainScheduler*> activeScheduler{nullptr};
// Back to Qt's timers.
const SharedReset resetScheduler([] { MainScheduler::setCurrent(nullptr); });

QtMainScheduler& qtScheduler() {
    static QtMainScheduler scheduler;
    return scheduler;
}

// The monotonic time `delayNanoseconds` from now, saturating instead of overflowing.
std::int64_t deadlineAfter(std::int64_t delayNanoseconds) {
    const std::int64_t now = Clock::current().monotonicNanoseconds();
    return delayNanoseconds > std::numeric_limits<std::int64_t>::max() - now
               ? std::numeric_limits<std::int64_t>::max()
               : now + delayNanoseconds;
}
} // namespace

MainScheduler& MainScheduler::current() {
    if (auto* scheduler = activeScheduler.load())
        return *scheduler;
    return qtScheduler();
}

void MainScheduler::setCurrent(std::shared_ptr<MainScheduler> scheduler) {
    std::lock_guard lock(schedulerMutex);
    installedScheduler = std::move(scheduler);
    activeScheduler.store(installedScheduler.get());
}

QtMainScheduler::QtMainScheduler(std::int64_t longestTimerMs)
    : m_longestTimerMs(std::max<std::int64_t>(1, longestTimerMs)) {}

// Each timer of a chain hands the one hold to the next, so the work counts as dropped only when the chain
// ends without running it (its context or the application went first).
void QtMainScheduler::startTimer(QObject* context, std::int64_t delayNanoseconds, Qt::TimerType type,
                                 QueuedWork work, std::int64_t longestTimerMs) {
    // Qt timers count whole milliseconds; round up so that work never runs before its deadline.
    const std::int64_t ms = delayNanoseconds <= 0
                                ? 0
                                : delayNanoseconds / 1'000'000 + (delayNanoseconds % 1'000'000 != 0 ? 1 : 0);
    if (ms <= longestTimerMs) {
        QTimer::singleShot(std::chrono::milliseconds(ms), type, context,
                           [work = std::move(work)] { work.perform(); });
        return;
    }
    const std::int64_t deadline = deadlineAfter(delayNanoseconds);
    QTimer::singleShot(std::chrono::milliseconds(longestTimerMs), type, context,
                       [context, type, deadline, longestTimerMs, work = std::move(work)] {
                           const std::int64_t left = deadline - Clock::current().monotonicNanoseconds();
                           startTimer(context, left, type, work, longestTimerMs);
                       });
}

void QtMainScheduler::startTimer(QObject* context, std::int64_t delayNanoseconds, Qt::TimerType type,
                                 WorkItemPtr item, std::int64_t longestTimerMs) {
    startTimer(context, delayNanoseconds, type, QueuedWork(std::move(item)), longestTimerMs);
}

void QtMainScheduler::startTimerOnThreadOf(QObject* context, std::int64_t delayNanoseconds,
                                           Qt::TimerType type, WorkItemPtr item,
                                           std::int64_t longestTimerMs) {
    if (QThread::currentThread() == context->thread()) {
        startTimer(context, delayNanoseconds, type, std::move(item), longestTimerMs);
        return;
    }
    // A timer must be created on its context's thread.
    const std::int64_t deadline = deadlineAfter(delayNanoseconds);
    QMetaObject::invokeMethod(
        context,
        [context, deadline, type, longestTimerMs, work = QueuedWork(std::move(item))] {
            startTimer(context, deadline - Clock::current().monotonicNanoseconds(), type, work,
                       longestTimerMs);
        },
        Qt::QueuedConnection);
}

void QtMainScheduler::schedule(std::int64_t delayNanoseconds, WorkItemPtr item) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        // No loop will ever run it.
        if (item)
            item->cancel();
        return;
    }
    startTimerOnThreadOf(app, delayNanoseconds, Qt::PreciseTimer, std::move(item), m_longestTimerMs);
}

} // namespace forgekit
