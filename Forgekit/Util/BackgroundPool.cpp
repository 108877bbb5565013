#include "Forgekit/Util/BackgroundPool.h"

namespace forgekit {

namespace {
constexpr auto idleLifetime = std::chrono::seconds(20);
}

BackgroundPool& BackgroundPool::global() {
    // Never destroyed: background work may still run while the process exits.
    static auto* pool = new BackgroundPool;
    return *pool;
}

BackgroundPool::BackgroundPool() = default;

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

void BackgroundPool::submit(WorkItemPtr item) {
    bool spawn = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(item));
        if (m_idle == 0) {
            ++m_threads;
            spawn = true;
        } else {
            --m_idle; // this idle thread is spoken for
        }
    }
    if (spawn)
        std::thread([this] { workerLoop(); }).detach();
    else
        m_workAvailable.notify_one();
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
        if (!m_timerStarted) {
            m_timerStarted = true;
            m_timerThread = std::thread([this] { timerLoop(); });
        }
    }
    m_timerChanged.notify_all();
}

std::size_t BackgroundPool::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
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
        if (m_timed.empty()) {
            m_timerChanged.wait(lock);
            continue;
        }
        auto due = m_timed.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_timerChanged.wait_until(lock, due);
            continue;
        }
        auto item = std::move(m_timed.begin()->second);
        m_timed.erase(m_timed.begin());
        lock.unlock();
        submit(std::move(item));
        lock.lock();
    }
}

} // namespace forgekit
