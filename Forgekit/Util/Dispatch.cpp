#include "Forgekit/Util/Dispatch.h"

#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/MainScheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

namespace forgekit {

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMainAsync(std::function<void()> work) {
    if (isMainThread()) {
        work();
        return;
    }
    runOnMainActor(std::move(work));
}

void runOnMainActor(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // The posting is shared by this thread and the event: when the main loop runs the work before this
    // thread is done posting, this thread lets go last. The work, and what it holds, goes on the main thread
    // as it runs, never with the posting.
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)]() mutable {
            const auto run = std::exchange(work, nullptr);
            run();
        },
        Qt::QueuedConnection);
}

void detail::runOnMainBlocking(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

void detail::submitToBackground(const WorkItemPtr& item) {
    BackgroundPool::global().submit(item);
}

void performOnMain(const WorkItemPtr& item) {
    if (isMainThread())
        item->perform();
    else
        detail::runOnMainBlocking([item] { item->perform(); });
}

std::int64_t millisecondsToNanoseconds(std::int64_t ms) {
    if (ms <= 0)
        return 0;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    return ms >= limit ? std::numeric_limits<std::int64_t>::max() : ms * 1'000'000;
}

std::int64_t secondsToNanoseconds(double seconds) {
    if (!(seconds > 0))
        return 0;
    const double ns = seconds * 1e9;
    if (ns >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ns);
}

WorkItemPtr runOnMainAfterMs(std::int64_t ms, std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    MainScheduler::current().schedule(millisecondsToNanoseconds(ms), item);
    return item;
}

WorkItemPtr runOnMainAfterSeconds(double seconds, std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    MainScheduler::current().schedule(secondsToNanoseconds(seconds), item);
    return item;
}

void scheduleOnThreadOf(QObject* context, std::int64_t delayNanoseconds, WorkItemPtr item,
                        Qt::TimerType type) {
    if (!context) {
        if (item)
            item->cancel();
        return;
    }
    auto* app = QCoreApplication::instance();
    if (app && context->thread() == app->thread())
        MainScheduler::current().schedule(delayNanoseconds, std::move(item));
    else
        QtMainScheduler::startTimerOnThreadOf(context, delayNanoseconds, type, std::move(item));
}

WorkItemPtr runInBackground(std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    BackgroundPool::global().submit(item);
    return item;
}

void concurrentPerform(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& work) {
    // What the helpers share with the caller. A helper that starts after the caller has returned finds no
    // index left and never touches `work`, which the caller owns.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        const std::function<void(std::size_t)>* work = nullptr;
        std::mutex mutex;
        std::condition_variable allDone;
        std::size_t done = 0;
        /// The first failure of the work, passed on to the caller once every index has run.
        std::exception_ptr failure;
        /// Helpers not asked for yet: each helper asks for the next as it starts, so that starting a thread
        /// costs the caller once at most.
        std::atomic<std::ptrdiff_t> helpersLeft{0};

        // Asks the pool for one more helper, when one is left and so is work.
        static void addHelper(const std::shared_ptr<Shared>& self) {
            if (self->next.load() >= self->count || self->helpersLeft.fetch_sub(1) <= 0)
                return;
            BackgroundPool::global().submit(WorkItem::make([self] {
                addHelper(self);
                self->takeIndices();
            }));
        }

        // Runs indices until none is left; counts them as done, failed ones included.
        void takeIndices() {
            std::size_t ran = 0;
            std::exception_ptr failed;
            for (std::size_t index = next++; index < count; index = next++) {
                try {
                    (*work)(index);
                } catch (...) {
                    if (!failed)
                        failed = std::current_exception();
                }
                ++ran;
            }
            if (ran == 0)
                return;
            std::lock_guard lock(mutex);
            done += ran;
            if (failed && !failure)
                failure = failed;
            if (done == count)
                allDone.notify_all();
        }
    };
    if (count == 0)
        return;
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->work = &work;
    shared->helpersLeft = static_cast<std::ptrdiff_t>(std::min(helpers, count - 1));
    Shared::addHelper(shared);
    shared->takeIndices();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

WorkItemPtr runInBackgroundAfterMs(std::int64_t ms, std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    scheduleInBackgroundAfterMs(ms, item);
    return item;
}

void scheduleInBackgroundAfterMs(std::int64_t ms, const WorkItemPtr& item) {
    BackgroundPool::global().submitAfter(millisecondsToNanoseconds(ms), item);
}

WorkItemPtr runInBackgroundAfterSeconds(double seconds, std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    scheduleInBackgroundAfterSeconds(item, seconds);
    return item;
}

void scheduleInBackgroundAfterSeconds(const WorkItemPtr& item, double seconds) {
    BackgroundPool::global().submitAfter(secondsToNanoseconds(seconds), item);
}

namespace {

// Waits at most `seconds` until the pool has no work queued or under way, including work queued meanwhile;
// with `serve`, what that work hands to the main thread is delivered while waiting.
bool waitForIdlePool(BackgroundPool& pool, double seconds, bool serve) {
    const auto serveMain = [serve] {
        if (!serve)
            return;
        QCoreApplication::sendPostedEvents();
        // Objects let go of on a pool thread are deleted on their own thread, later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(secondsToNanoseconds(seconds));
    const auto slice = serve ? std::chrono::milliseconds(5) : std::chrono::milliseconds(50);
    for (;;) {
        serveMain();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (pool.waitUntilIdle(std::clamp(left, std::chrono::milliseconds(0), slice))) {
            // What the finished work handed back may queue more.
            serveMain();
            if (pool.waitUntilIdle(std::chrono::milliseconds(0)))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

} // namespace

bool waitForBackgroundWork(double seconds) {
    return waitForIdlePool(BackgroundPool::global(), seconds, isMainThread());
}

bool finishBackgroundWork(double seconds, bool serveMainThread) {
    BackgroundPool& pool = BackgroundPool::global();
    // Unserved, work that has not started yet never does: it may be waiting for the main thread, or be a
    // step the program no longer wants at its end (a launch). Only the work under way is waited for.
    if (!serveMainThread)
        pool.close();
    const bool idle = waitForIdlePool(pool, seconds, serveMainThread && isMainThread());
    pool.close();
    if (!idle)
        AppLogger::fault(QStringLiteral("Background work was still running at exit"));
    return idle;
}

} // namespace forgekit
