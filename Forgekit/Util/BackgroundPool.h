#pragma once

#include "Forgekit/Util/WorkItem.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace forgekit {

/// The global background queue: a pool that starts another thread whenever work arrives and no thread is
/// idle, so that work which blocks (a command-line tool, a hung login shell) never starves other work.
/// Idle threads end after a while. Delayed work waits on one timer thread and then joins the queue.
class BackgroundPool {
public:
    static BackgroundPool& global();

    BackgroundPool();
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    void submit(WorkItemPtr item);
    void submitAfter(std::int64_t delayNanoseconds, WorkItemPtr item);

    /// Threads alive now (for tests and diagnostics).
    std::size_t threadCount() const;

private:
    void workerLoop();
    void timerLoop();

    mutable std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_timerChanged;
    std::deque<WorkItemPtr> m_queue;
    std::multimap<std::chrono::steady_clock::time_point, WorkItemPtr> m_timed;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    bool m_timerStarted = false;
    std::thread m_timerThread;
};

} // namespace forgekit
