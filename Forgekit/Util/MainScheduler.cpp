#include "Forgekit/Util/MainScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <limits>
#include <mutex>

namespace forgekit {

namespace {
std::mutex schedulerMutex;
std::shared_ptr<MainScheduler> installedScheduler;
std::atomic<MainScheduler*> activeScheduler{nullptr};

QtMainScheduler& qtScheduler() {
    static QtMainScheduler scheduler;
    return scheduler;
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

void QtMainScheduler::schedule(std::int64_t delayNanoseconds, WorkItemPtr item) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // Qt timers count whole milliseconds; round up so that work never runs before its deadline.
    std::int64_t ms = delayNanoseconds <= 0 ? 0 : (delayNanoseconds + 999'999) / 1'000'000;
    const auto maxMs = static_cast<std::int64_t>(std::numeric_limits<int>::max());
    if (ms > maxMs)
        ms = maxMs;
    const int timeout = static_cast<int>(ms);
    if (QThread::currentThread() == app->thread()) {
        QTimer::singleShot(timeout, Qt::PreciseTimer, app, [item = std::move(item)] { item->perform(); });
        return;
    }
    // The timer must be created on the main thread, whichever thread schedules.
    QMetaObject::invokeMethod(
        app,
        [app, timeout, item = std::move(item)] {
            QTimer::singleShot(timeout, Qt::PreciseTimer, app, [item] { item->perform(); });
        },
        Qt::QueuedConnection);
}

} // namespace forgekit
