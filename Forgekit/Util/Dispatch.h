#pragma once

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/WorkItem.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qnamespace.h>
#include <type_traits>

class QObject;

namespace forgekit {

// Moving work between threads. The main queue is the Qt event loop of the main thread; the global queue is
// the growing BackgroundPool.

bool isMainThread();

void runOnMainAsync(std::function<void()> work);
/// Posts `work` to the main loop even when called on the main thread (the main actor's hop). `work` and what
/// it holds are let go of on the main thread once it has run (where the loop ends before that, wherever
/// the undone work is dropped).
void runOnMainActor(std::function<void()> work);
void performOnMain(const WorkItemPtr& item);

namespace detail {
void runOnMainBlocking(const std::function<void()>& work);
void submitToBackground(const WorkItemPtr& item);
} // namespace detail

/// Runs `work` on the main thread and returns its value; an exception raised by the work reaches the caller.
template <class F>
auto runOnMainSync(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (isMainThread())
        return work();
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        detail::runOnMainBlocking([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        detail::runOnMainBlocking([&] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

/// Delays must be 0 or more; a negative delay is treated as 0 and a deadline past 64 bits saturates.
WorkItemPtr runOnMainAfterMs(std::int64_t ms, std::function<void()> work);
WorkItemPtr runOnMainAfterSeconds(double seconds, std::function<void()> work);

/// Runs `item` on the thread of `context` (through its event loop) once `delayNanoseconds` have passed: on
/// the main thread through MainScheduler, elsewhere with a timer of `type` on that thread's loop, dropped
/// (and the item cancelled) when `context` goes. Without a context the item is cancelled, as nothing will run
/// it.
void scheduleOnThreadOf(QObject* context, std::int64_t delayNanoseconds, WorkItemPtr item,
                        Qt::TimerType type = Qt::PreciseTimer);

WorkItemPtr runInBackground(std::function<void()> work);
WorkItemPtr runInBackgroundAfterMs(std::int64_t ms, std::function<void()> work);
void scheduleInBackgroundAfterMs(std::int64_t ms, const WorkItemPtr& item);
WorkItemPtr runInBackgroundAfterSeconds(double seconds, std::function<void()> work);
void scheduleInBackgroundAfterSeconds(const WorkItemPtr& item, double seconds);

/// Runs `work` once for each index below `count`, on the calling thread and on at most `helpers` threads of
/// the global queue, and returns when every index has run. The calling thread takes indices itself and waits
/// only for those under way elsewhere, so a busy queue (or a call from a thread of the queue) costs time,
/// never a hang: at worst the caller runs them all. `work` must be safe to run for different indices at
/// once; when it throws, the other indices still run, and the first failure reaches the caller at the end.
void concurrentPerform(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& work);

/// The delay of the millisecond helpers in nanoseconds, saturating instead of overflowing.
std::int64_t millisecondsToNanoseconds(std::int64_t ms);
std::int64_t secondsToNanoseconds(double seconds);

/// Runs `work` on the global queue and waits at most `seconds` for it. A failure of the work is logged as
/// "Error: ..." and gives none; a time-out logs "<label> timed out", cancels the work if it has not begun
/// and gives none (a value produced later is dropped).
template <class F>
auto runWithTimeout(const QString& label, double seconds, F&& work)
    -> std::optional<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    struct Box {
        std::mutex mutex;
        std::optional<T> value;
    };
    auto box = std::make_shared<Box>();
    auto item = WorkItem::make([box, work = std::forward<F>(work)]() mutable {
        auto value = tryOrLogError(work);
        if (value) {
            std::lock_guard lock(box->mutex);
            box->value = std::move(value);
        }
    });
    detail::submitToBackground(item);
    if (item->wait(seconds)) {
        AppLogger::fault(label + QStringLiteral(" timed out"));
        item->cancel();
        return std::nullopt;
    }
    std::lock_guard lock(box->mutex);
    return std::move(box->value);
}

/// Waits at most `seconds` until the global queue has no work queued or under way, including work queued
/// meanwhile; on the main thread, what that work hands to the main thread (runOnMainAsync, runOnMainSync,
/// deferred deletes) is delivered while waiting. The queue stays open. True when it became idle. For a
/// program (a test) that lets the work it began end before it takes away what that work uses.
bool waitForBackgroundWork(double seconds);

/// Ends the background work of the process, on the main thread, before the application object and the
/// statics go: a pool thread still running then would use what is being destroyed. Waits at most `seconds`
/// for the work queued or under way on the global queue, including work it queues meanwhile; with
/// `serveMainThread`, what that work hands to the main thread (runOnMainAsync, runOnMainSync, deferred
/// deletes) is delivered while waiting, so that work waiting for the main thread can finish; without it, the
/// queue is closed first, so that only the work under way is waited for and queued work never starts. Then
/// the global queue is closed: delayed work not yet due and all later work are cancelled. Returns true when
/// no work was left running.
bool finishBackgroundWork(double seconds, bool serveMainThread);

} // namespace forgekit
