/*
 * Keeps cancel handlers for an `AsyncTask` and builds `sleepOnMain` on top of them. Handlers sit
 * in a map keyed by a rising id under the task's mutex. `cancel` and `finish` swap the whole map
 * out under the lock and run or drop it outside. In `sleepOnMain`, both the timer and the cancel
 * handler lead to `wakeOnce` through one shared `Sleep` record, whose `woken` flag lets only the
 * first of them call `wake`.
 */
#include "Forgekit/Util/AsyncTask.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/MainScheduler.h"

#include <utility>

namespace forgekit {

void AsyncTask::cancel() {
    std::map<std::uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        // `exchange` returns the old flag, so a second `cancel` returns before touching the
        // handlers.
        if (m_cancelled.exchange(true))
            return;
        handlers.swap(m_handlers);
    }
    // Run after the lock is released, so a handler may subscribe or drop a subscription without
    // deadlocking on `m_mutex`.
    for (auto& [id, handler] : handlers)
        handler();
}

void AsyncTask::finish() {
    std::map<std::uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        m_finished.store(true);
        handlers.swap(m_handlers);
    }
    // Destroyed outside the lock: a handler may hold the last reference to something that subscribes.
}

Subscription AsyncTask::onCancel(std::function<void()> handler) {
    // Zero marks "not registered": ids start at 1 because of the pre-increment.
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled.load()) {
            id = ++m_nextHandler;
            m_handlers.emplace(id, std::move(handler));
        }
    }
    if (id == 0) {
        handler();
        return {};
    }
    // The weak reference keeps the subscription from holding the task alive.
    return Subscription([weak = weak_from_this(), id] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Declared before the lock, so the removed handler is destroyed after the lock is
        // released.
        std::function<void()> removed;
        std::lock_guard lock(self->m_mutex);
        const auto found = self->m_handlers.find(id);
        if (found != self->m_handlers.end()) {
            removed = std::move(found->second);
            self->m_handlers.erase(found);
        }
    });
}

namespace {

struct Sleep {
    std::mutex mutex;
    bool woken = false;
    std::function<void()> wake;
    Subscription cancelSubscription;
};

void wakeOnce(const std::shared_ptr<Sleep>& sleep) {
    std::function<void()> wake;
    Subscription subscription;
    {
        std::lock_guard lock(sleep->mutex);
        // The first caller moves `wake` and the subscription out; they run outside the lock.
        if (sleep->woken)
            return;
        sleep->woken = true;
        wake = std::move(sleep->wake);
        subscription = std::move(sleep->cancelSubscription);
    }
    subscription.cancel();
    if (wake)
        wake();
}

} // namespace

WorkItemPtr sleepOnMain(std::int64_t milliseconds, const AsyncTaskPtr& task, std::function<void()> wake) {
    auto sleep = std::make_shared<Sleep>();
    sleep->wake = std::move(wake);
    // The scheduler holds the wait; the task's handler only refers to it, so a task that outlives the wait
    // keeps nothing of it alive.
    auto timer = WorkItem::make([sleep] { wakeOnce(sleep); });
    // Already cancelled: the wake goes to the next turn and no handler is registered.
    if (task && task->isCancelled()) {
        MainScheduler::current().schedule(0, timer);
        return timer;
    }
    MainScheduler::current().schedule(millisecondsToNanoseconds(milliseconds), timer);
    if (task) {
        auto subscription = task->onCancel([weakTimer = std::weak_ptr<WorkItem>(timer)] {
            // Woken on a later turn, never inside `cancel`: the canceller finishes its own step first.
            if (auto pending = weakTimer.lock())
                MainScheduler::current().schedule(0, WorkItem::make([pending] { pending->perform(); }));
        });
        // If the timer has already fired, the subscription is dropped at the end of this scope,
        // removing the handler.
        std::lock_guard lock(sleep->mutex);
        if (!sleep->woken)
            sleep->cancelSubscription = std::move(subscription);
    }
    return timer;
}

} // namespace forgekit
