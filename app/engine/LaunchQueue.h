#pragma once

#include "Forgekit/Util/WorkItem.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace dawnbox {

/// Work of a launch that must not hold the main loop (starting an item's child process: making its capture
/// folder, the `clone` that waits for the child's exec, writing its launch record), done by one thread of its
/// own, one piece at a time, in the order it was queued, so that items still start in name order. What each
/// piece found is handed back on the main thread (`Land`), in the same order. A queue of several threads
/// (for starts whose order does not matter, such as keep-alive restarts, which may come by the thousand at
/// once) begins its pieces in the order they were queued but runs them side by side, and lands each as it
/// ends. A piece that has not begun can be dropped: it then never runs, and its landing says so. Main
/// thread, except where said otherwise.
class LaunchQueue {
public:
    /// Runs on the launch thread.
    using Work = std::function<void()>;
    /// Runs on the main thread once, after the work ran (true) or once it was dropped without running
    /// (false).
    using Land = std::function<void(bool ran)>;

    /// What a piece that begins a start leaves for later on the launch thread (`queueStart`): `settled`
    /// tells, never blocking, whether `finish` would return at once. Both empty: nothing is left.
    struct Rest {
        std::function<bool()> settled;
        std::function<void()> finish;
    };
    /// Runs on the launch thread.
    using Begin = std::function<Rest()>;

    struct Job;
    using JobPtr = std::shared_ptr<Job>;

    /// A queue whose pieces run on `threads` threads (at least one), made when the first piece comes.
    explicit LaunchQueue(std::size_t threads = 1);
    /// Drops what has not begun and waits for the pieces under way (whose landings still come).
    ~LaunchQueue();
    LaunchQueue(const LaunchQueue&) = delete;
    LaunchQueue& operator=(const LaunchQueue&) = delete;

    /// Queues `work`; `land` follows on the main thread. A closed queue drops it at once (within the call).
    JobPtr queue(Work work, Land land);
    /// Queues a piece in two steps: `begin` (a child's start that does not wait for the child), and the rest
    /// it gives, which the launch thread finishes once its child has settled, once nothing is left to begin,
    /// or when `maxUnfinished` pieces wait to be finished, always in the order queued; the piece lands then.
    /// So the pieces begin one after the other without waiting for each other's children. A queue of
    /// several threads finishes each piece at once.
    JobPtr queueStart(Begin begin, Land land);
    static constexpr std::size_t maxUnfinished = 8;
    /// Drops `job` when it has not begun and lands it now. False when it has begun (its landing follows) or
    /// has landed already.
    static bool drop(const JobPtr& job);
    /// Drops every piece that has not begun.
    void dropQueued();
    /// Runs `then` on the main thread once every piece queued so far has landed: within the call when none
    /// is waiting to land. A cancelled `then` does not run.
    void whenLanded(forgekit::WorkItemPtr then);
    /// Pieces queued that have not landed yet.
    std::size_t pendingCount() const;
    /// The program quits: nothing begins any more (what is queued is dropped, later pieces too), and the
    /// pieces under way are waited for, at most `seconds`, and landed within the call, so that what they
    /// started is known as the quit goes on. False when the wait ran out (a piece then lands later, if at
    /// all).
    bool close(double seconds);

    struct State;

private:
    JobPtr queuePiece(Work work, Begin begin, Land land);

    std::shared_ptr<State> d;
};

} // namespace dawnbox
