#pragma once

#include "Forgekit/Util/WorkItem.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace forgekit {

/// The global background queue: a pool that starts another thread whenever work arrives and no thread is
/// idle, so that work which blocks (a command-line tool, a hung login shell) does not starve other work, up
/// to a bound; beyond it work waits in the queue until a thread is free. Idle threads end after a while.
/// Delayed work waits on one timer thread and then joins the queue. New work goes to the thread that became
/// idle last, so that under a steady trickle of work the same few threads serve it and the others, idle
/// for their whole lifetime, end.
///
/// A thread that the system refuses to create costs nothing but time: the work stays queued for the
/// threads there are, and while there are none a new thread is tried again at the next submission and,
/// with the timer thread running, shortly after. Work on the pool must never wait for other work on the
/// pool: with every thread waiting, the work waited for would never start.
///
/// At the end of the process the pool is closed (see `finishBackgroundWork` in Dispatch.h): its threads are
/// detached, and one still running while the statics are destroyed would find its world torn down.
class BackgroundPool {
public:
    /// The bound of the global pool.
    static constexpr std::size_t defaultMaxThreads = 64;

    /// How long a thread stays without work before it ends.
    static constexpr std::chrono::seconds idleLifetime{20};

    /// Starts a detached thread running `body`; false when the system refuses one.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;

    /// The time by which idle threads end, and the wait for it: the monotonic clock, or a fake in tests.
    class IdleClock {
    public:
        virtual ~IdleClock() = default;
        virtual std::chrono::steady_clock::time_point now() const = 0;
        /// Waits on `condition` (its mutex held through `lock`) until it is notified or `deadline` has
        /// come; may return sooner.
        virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                               std::chrono::steady_clock::time_point deadline) const = 0;
    };

    static BackgroundPool& global();

    /// A pool of at most `maxThreads` threads (at least 1), started through `starter` (the system's threads
    /// when empty), whose idle threads go by `clock` (the monotonic clock when null).
    explicit BackgroundPool(std::size_t maxThreads = defaultMaxThreads, ThreadStarter starter = {},
                            std::shared_ptr<const IdleClock> clock = nullptr);
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    /// Queues `item`; a closed pool cancels it instead.
    void submit(WorkItemPtr item);
    void submitAfter(std::int64_t delayNanoseconds, WorkItemPtr item);

    /// Waits at most `limit` until no work is queued or under way (delayed work that is not yet due does not
    /// count). True when the pool is idle.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;
    /// Takes no work any more: work submitted from now on, queued work that has not started and delayed work
    /// are cancelled, and the timer thread ends. Work under way runs on. The worker threads do not end (a
    /// thread's exit work must not meet the destruction of the statics): they wait for the end of the
    /// process, or of the pool.
    void close();
    bool isClosed() const;

    /// Threads alive now (for tests and diagnostics).
    std::size_t threadCount() const;
    /// The most threads alive at once since the pool was made, or since the last reset.
    std::size_t peakThreadCount() const;
    void resetPeakThreadCount();
    /// Work waiting for a thread.
    std::size_t queuedCount() const;
    std::size_t maxThreads() const { return m_maxThreads; }

private:
    void workerLoop();
    void timerLoop();
    /// Starts one more worker when the queue has work that no idle thread will take. Call with the mutex
    /// released; takes it itself.
    void growIfNeeded();
    bool startThread(std::function<void()> body);
    /// Starts the timer thread unless it runs. Call with the mutex held.
    void startTimerLocked();

    /// A thread waiting for work, on its own condition so that work can be handed to that very thread.
    struct IdleThread {
        std::condition_variable wake;
        /// Work was queued for it (it has left `m_idleThreads`).
        bool called = false;
    };

    const std::size_t m_maxThreads;
    const ThreadStarter m_starter;
    const std::shared_ptr<const IdleClock> m_clock;
    mutable std::mutex m_mutex;
    /// Told when the pool ends (for the threads of a closed pool, which wait for that) and when its last
    /// thread leaves (for the destructor).
    std::condition_variable m_workAvailable;
    std::condition_variable m_timerChanged;
    std::deque<WorkItemPtr> m_queue;
    std::multimap<std::chrono::steady_clock::time_point, WorkItemPtr> m_timed;
    std::size_t m_threads = 0;
    std::size_t m_peakThreads = 0;
    /// Idle threads that no queued work has claimed yet, the one idle longest first.
    std::vector<IdleThread*> m_idleThreads;
    /// Work items running now.
    std::size_t m_busy = 0;
    /// Told whenever the pool may have become idle.
    mutable std::condition_variable m_idleChanged;
    /// When a refused thread left the queue without any thread, the time to try again.
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    bool m_reportedRefusal = false;
    /// No more work (`close`); the threads stay until the process or the pool ends.
    bool m_closed = false;
    /// The pool is being destroyed: its threads leave.
    bool m_stopping = false;
    bool m_timerStarted = false;
    std::thread m_timerThread;
};

} // namespace forgekit
