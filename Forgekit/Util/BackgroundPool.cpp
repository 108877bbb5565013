#include "Forgekit/Util/BackgroundPool.h"

#include "Forgekit/Util/AppLogger.h"

#include <QString>
#include <algorithm>
#include <system_error>

namespace forgekit {

namespace {
constexpr auto idleLifetime = std::chrono::seconds(20);
// How soon a refused thread is tried again while queued work has no thread to run on.
constexpr auto retryDelay = std::chrono::milliseconds(100);

bool startSystemThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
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

BackgroundPool::BackgroundPool(std::size_t maxThreads, ThreadStarter starter)
    : m_maxThreads(std::max<std::size_t>(1, maxThreads))
    , m_starter(std::move(starter)) {}

BackgroundPool::~BackgroundPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    m_timerChanged.notify_all();
    if (m_timerThread.joinable())
        m_timerThread.join();
    // Worker threads are detached; wait until they have left the loop.
    std::unique_lock lock(m_mutex);
    m_workAvailable.wait(lock, [this] { return m_threads == 0; });
}

bool BackgroundPool::startThread(std::function<void()> body) {
    return m_starter ? m_starter(std::move(body)) : startSystemThread(std::move(body));
}

void BackgroundPool::submit(WorkItemPtr item) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(item));
        if (m_idle > 0) {
            --m_idle; // this idle thread is spoken for
            m_workAvailable.notify_one();
            return;
        }
    }
    growIfNeeded();
}

void BackgroundPool::growIfNeeded() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.empty() || m_idle > 0 || m_threads >= m_maxThreads)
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
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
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
    if (m_timerStarted || m_stopping)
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
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            auto item = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            item->perform();
            item.reset();
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        ++m_idle;
        const bool woke =
            m_workAvailable.wait_for(lock, idleLifetime, [this] { return !m_queue.empty() || m_stopping; });
        if (!woke || (m_stopping && m_queue.empty())) {
            // Timed out without work: leave, unless a submitter already counted on this thread.
            if (m_idle > 0) {
                --m_idle;
                break;
            }
            if (m_queue.empty() && m_stopping)
                break;
            continue;
        }
        // submit() took this thread off the idle count when it queued the work.
    }
    --m_threads;
    // Only the destructor waits for the count to reach 0; waking every idle thread at each departure would
    // cost each of them a wake-up for nothing.
    if (m_stopping)
        m_workAvailable.notify_all();
}

void BackgroundPool::timerLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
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
