/*
 * Runs queued closures one at a time, in order, on one detached thread that shares a state object
 * with the queue. `async` appends under the mutex and wakes the thread. `sync` queues a wrapper
 * and blocks until it has run, passing back any exception. The destructor drains the queue through
 * a `sync` and then sets the stop flag. The thread ends once it sees that flag with nothing left
 * to run.
 */
#include "Forgekit/Util/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace forgekit {

namespace detail {

struct SerialQueueState {
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    std::thread::id threadId;
};

} // namespace detail

namespace {

void runQueue(const std::shared_ptr<detail::SerialQueueState>& state) {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(state->mutex);
            // Wakes for new work or for stopping; a spurious wakeup only rechecks the predicate.
            state->wake.wait(lock, [&] { return state->stopping || !state->work.empty(); });
            // Empty here implies stopping, so work queued before the stop flag is always run
            // first.
            if (state->work.empty())
                return;
            next = std::move(state->work.front());
            state->work.pop_front();
        }
        // Runs outside the lock, so the work may call `async`, `sync` or `isCurrent`, which take
        // the same mutex.
        next();
    }
}

} // namespace

SerialQueue::SerialQueue(const QString& label)
    : d(std::make_shared<detail::SerialQueueState>()) {
    d->label = label;
    // The thread holds its own shared_ptr to the state, so the state outlives this object.
    std::thread thread([state = d] { runQueue(state); });
    // Thread names are at most 15 bytes.
    pthread_setname_np(thread.native_handle(), label.toUtf8().left(15).constData());
    {
        std::lock_guard lock(d->mutex);
        d->threadId = thread.get_id();
    }
    // The thread holds the state it needs; it is never joined, so that the queue can go away on its own
    // thread. The destructor waits for the queued work instead.
    thread.detach();
}

SerialQueue::~SerialQueue() {
    // On the queue's own thread a `sync` would run at once instead of draining; there the thread
    // empties the queue after the stop flag is set.
    if (!isCurrent())
        sync([] {});
    std::lock_guard lock(d->mutex);
    d->stopping = true;
    d->wake.notify_all();
}

const QString& SerialQueue::label() const {
    return d->label;
}

void SerialQueue::async(std::function<void()> work) {
    std::lock_guard lock(d->mutex);
    d->work.push_back(std::move(work));
    d->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    // Queuing here would wait on work behind the caller's own, which can never start.
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Notifying while holding `doneMutex` keeps the waiter from returning, and destroying
        // these locals, before `notify_one` is done.
        std::lock_guard lock(doneMutex);
        done = true;
        doneCondition.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(d->mutex);
    return d->threadId == std::this_thread::get_id();
}

} // namespace forgekit
