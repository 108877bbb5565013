#include "Forgekit/Util/BackgroundPool.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/CrashRelaunch.h"

#include <QString>
#include <algorithm>
#include <system_error>

namespace forgekit {

namespace {
// How soon a refused thread is tried again while queued work has no thread to run on.
constexpr auto retryDelay = std::chrono::milliseconds(100);

class MonotonicIdleClock final : public BackgroundPool::IdleClock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) const override {
        condition.wait_until(lock, deadline);
    }
};

bool startSystemThread(std::function<void()> body) {
    try {
        // A stack overflow in background work is relaunched like any other crash.
        std::thread([body = std::move(body)] {
            useAlternateSignalStack();
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
} // namespace

BackgroundPool& BackgroundPool::global() {
    // Never destroyed: background work may still run while the process exits.
    static auto* pool = new BackgroundPool;
    return *pool;
}

BackgroundPool::BackgroundPool(std::size_t maxThreads, ThreadStarter starter,
                               std::shared_ptr<const IdleClock> clock)
    : m_maxThreads(std::max<std::size_t>(1, maxThreads))
    , m_starter(std::move(starter))
    , m_clock(clock ? std::move(clock) : std::make_shared<MonotonicIdleClock>()) {}

BackgroundPool::~BackgroundPool() {
    close();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (IdleThread* idle : m_idleThreads)
            idle->wake.notify_one();
    }
    m_workAvailable.notify_all();
    // Worker threads are detached; wait until they have left the loop.
    std::unique_lock lock(m_mutex);
    m_workAvailable.wait(lock, [this] { return m_threads == 0; });
}

void BackgroundPool::close() {
    std::deque<WorkItemPtr> queued;
    std::multimap<std::chrono::steady_clock::time_point, WorkItemPtr> timed;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        queued.swap(m_queue);
        timed.swap(m_timed);
        m_retryAt.reset();
    }
    m_timerChanged.notify_all();
    m_idleChanged.notify_all();
    if (m_timerThread.joinable() && m_timerThread.get_id() != std::this_thread::get_id())
        m_timerThread.join();
    // Never to run: cancelling lets go of what they hold, outside the lock.
    for (const auto& item : queued)
        item->cancel();
    for (const auto& [due, item] : timed)
        item->cancel();
}

bool BackgroundPool::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool BackgroundPool::waitUntilIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_idleChanged.wait_for(lock, limit, [this] { return m_queue.empty() && m_busy == 0; });
}

bool BackgroundPool::startThread(std::function<void()> body) {
    return m_starter ? m_starter(std::move(body)) : startSystemThread(std::move(body));
}

void BackgroundPool::submit(WorkItemPtr item) {
    {
        std::unique_lock lock(m_mutex);
        if (m_closed) {
            lock.unlock();
            item->cancel();
            return;
        }
        m_queue.push_back(std::move(item));
        if (!m_idleThreads.empty()) {
            // The thread idle the shortest time: the others keep waiting, and those that are not needed
            // end once their lifetime has passed. Woken in turn, every idle thread would live on for good
            // under a steady trickle of work.
            IdleThread* idle = m_idleThreads.back();
            m_idleThreads.pop_back();
            idle->called = true;
            idle->wake.notify_one();
            return;
        }
    }
    growIfNeeded();
}

void BackgroundPool::growIfNeeded() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_queue.empty() || !m_idleThreads.empty() || m_threads >= m_maxThreads)
            return;
        ++m_threads;
        m_peakThreads = std::max(m_peakThreads, m_threads);
    }
    if (startThread([this] { workerLoop(); }))
        return;

    bool report = false;
    {
        std::lock_guard lock(m_mutex);
        --m_threads;
        report = !m_reportedRefusal;
        m_reportedRefusal = true;
        if (!m_queue.empty())
            m_retryAt = std::chrono::steady_clock::now() + retryDelay;
        if (m_threads == 0)
            m_workAvailable.notify_all(); // a destructor may be waiting for the count
        startTimerLocked();
    }
    m_timerChanged.notify_all();
    if (report)
        AppLogger::fault(QStringLiteral("The system refused a background thread; work waits for a free one"));
}

void BackgroundPool::submitAfter(std::int64_t delayNanoseconds, WorkItemPtr item) {
    if (delayNanoseconds <= 0) {
        submit(std::move(item));
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        if (m_closed) {
            lock.unlock();
            item->cancel();
            return;
        }
        // A delay beyond the clock's range (a "never" of INT64_MAX) waits until the end, not from its start.
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::steady_clock::time_point::max() - now;
        const auto delay = std::chrono::nanoseconds(delayNanoseconds);
        m_timed.emplace(delay < left
                            ? now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay)
                            : std::chrono::steady_clock::time_point::max(),
                        std::move(item));
        startTimerLocked();
    }
    m_timerChanged.notify_all();
}

void BackgroundPool::startTimerLocked() {
    if (m_timerStarted || m_closed)
        return;
    try {
        m_timerThread = std::thread([this] { timerLoop(); });
        m_timerStarted = true;
    } catch (const std::system_error&) {
        // What waits for the timer waits until a later call manages to start it.
    }
}

std::size_t BackgroundPool::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

std::size_t BackgroundPool::peakThreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_peakThreads;
}

void BackgroundPool::resetPeakThreadCount() {
    std::lock_guard lock(m_mutex);
    m_peakThreads = m_threads;
}

std::size_t BackgroundPool::queuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void BackgroundPool::workerLoop() {
    IdleThread self;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            auto item = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
            lock.unlock();
            item->perform();
            item.reset();
            lock.lock();
            if (--m_busy == 0 && m_queue.empty())
                m_idleChanged.notify_all();
            continue;
        }
        if (m_stopping)
            break;
        if (m_closed) {
            // Closed at the end of the process: a thread that ended now would run its thread-exit work (Qt's
            // among it) while the statics are being destroyed. It waits to end with the process instead, or
            // with the destructor of a pool of its own.
            m_workAvailable.wait(lock, [this] { return m_stopping; });
            break;
        }
        // Idle, on top of the idle threads: the next work comes here first.
        self.called = false;
        m_idleThreads.push_back(&self);
        const auto deadline = m_clock->now() + idleLifetime;
        while (!self.called && !m_closed && !m_stopping && m_clock->now() < deadline)
            m_clock->waitUntil(self.wake, lock, deadline);
        if (self.called)
            continue; // work was queued for this thread, which submit() took off the idle threads
        std::erase(m_idleThreads, &self);
        if (m_closed || m_stopping)
            continue;
        // Idle for its whole lifetime: not needed.
        break;
    }
    --m_threads;
    // Only the destructor waits for the count to reach 0; waking every idle thread at each departure would
    // cost each of them a wake-up for nothing.
    if (m_stopping)
        m_workAvailable.notify_all();
}

void BackgroundPool::timerLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_closed) {
        const auto now = std::chrono::steady_clock::now();
        if (m_retryAt && *m_retryAt <= now) {
            m_retryAt.reset();
            lock.unlock();
            growIfNeeded();
            lock.lock();
            continue;
        }
        if (!m_timed.empty() && m_timed.begin()->first <= now) {
            auto item = std::move(m_timed.begin()->second);
            m_timed.erase(m_timed.begin());
            lock.unlock();
            submit(std::move(item));
            lock.lock();
            continue;
        }
        std::optional<std::chrono::steady_clock::time_point> next = m_retryAt;
        if (!m_timed.empty() && (!next || m_timed.begin()->first < *next))
            next = m_timed.begin()->first;
        if (next)
            m_timerChanged.wait_until(lock, *next);
        else
            m_timerChanged.wait(lock);
    }
}

} // namespace forgekit
