#include "app/engine/LaunchQueue.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace dawnbox {

struct LaunchQueue::Job {
    enum class Phase { queued, running, ran, dropped };

    Work work;
    Begin begin;
    Rest rest;
    Land land;
    std::uint64_t number = 0;
    std::weak_ptr<State> queue;
    /// The phase, which the launch thread and the main thread both move on.
    std::mutex mutex;
    std::condition_variable ran;
    Phase phase = Phase::queued;
    /// Main thread.
    bool landed = false;
};

struct LaunchQueue::State {
    std::size_t threads = 1;
    /// Made with the first piece: most managers never launch anything. The one thread of a queue in order,
    /// else the threads that run pieces side by side.
    std::unique_ptr<forgekit::SerialQueue> thread;
    std::unique_ptr<forgekit::BackgroundPool> pool;
    /// The pieces that have not landed, in the order they were queued.
    std::deque<JobPtr> pending;
    /// What waits for the pieces queued before it (up to the number given) to land.
    std::vector<std::pair<std::uint64_t, forgekit::WorkItemPtr>> waiters;
    std::uint64_t queued = 0;
    bool closed = false;
    /// The pieces handed to the one thread that it has not taken up yet.
    std::atomic<std::size_t> notTakenUp{0};
    /// Launch thread: the pieces begun whose rest is still to finish, in the order queued.
    std::deque<JobPtr> unfinished;
};

namespace {

using Job = LaunchQueue::Job;
using JobPtr = LaunchQueue::JobPtr;

// Hands `job` its landing on the main thread (once), and runs what waited for it and the pieces before it.
void land(const JobPtr& job, bool ran) {
    if (job->landed)
        return;
    job->landed = true;
    const auto state = job->queue.lock();
    // Pieces land in the order they were queued, but for those dropped.
    if (state && !state->pending.empty() && state->pending.front() == job)
        state->pending.pop_front();
    else if (state)
        std::erase(state->pending, job);
    // The work and what it holds go here, whatever the landing does.
    job->work = nullptr;
    job->begin = nullptr;
    if (const auto landing = std::exchange(job->land, {}))
        landing(ran);
    if (!state)
        return;
    const std::uint64_t oldestPending = state->pending.empty() ? UINT64_MAX : state->pending.front()->number;
    std::vector<forgekit::WorkItemPtr> due;
    std::erase_if(state->waiters, [&](const auto& waiter) {
        if (waiter.first >= oldestPending)
            return false;
        due.push_back(waiter.second);
        return true;
    });
    for (const auto& then : due)
        then->perform();
}

// Marks `job` as run and sends its landing to the main thread.
void ended(const JobPtr& job) {
    {
        std::lock_guard lock(job->mutex);
        job->phase = Job::Phase::ran;
    }
    job->ran.notify_all();
    forgekit::runOnMainAsync([job] { land(job, true); });
}

template <typename Step>
void guarded(Step&& step) {
    try {
        step();
    } catch (const std::exception& error) {
        forgekit::logFailure(QString::fromUtf8(error.what()));
    }
}

// Finishes the rests of `state`'s begun pieces in order: those settled already, and every one when `all`;
// the oldest also when too many wait.
void finishUnfinished(LaunchQueue::State& state, bool all) {
    while (!state.unfinished.empty()) {
        const JobPtr job = state.unfinished.front();
        const bool due = all || state.unfinished.size() >= LaunchQueue::maxUnfinished || !job->rest.settled ||
                         job->rest.settled();
        if (!due)
            return;
        state.unfinished.pop_front();
        if (const auto finish = std::exchange(job->rest, {}).finish)
            guarded(finish);
        ended(job);
    }
}

// Runs `job` on the launch thread unless it was dropped first, then sends its landing to the main thread.
// On the one thread of a queue in order (`state`), the rest of a begun piece may wait (see `queueStart`).
void run(const JobPtr& job, LaunchQueue::State* state = nullptr) {
    const bool last = state && state->notTakenUp.fetch_sub(1) == 1;
    bool begun = false;
    {
        std::lock_guard lock(job->mutex);
        if (job->phase == Job::Phase::queued) {
            job->phase = Job::Phase::running;
            begun = true;
        }
    }
    if (begun) {
        if (job->work)
            guarded(job->work);
        if (job->begin)
            guarded([&] { job->rest = job->begin(); });
        if (!state || !job->rest.finish) {
            if (const auto finish = std::exchange(job->rest, {}).finish)
                guarded(finish);
            // In order: after the pieces begun before it.
            if (state && !state->unfinished.empty())
                state->unfinished.push_back(job);
            else
                ended(job);
        } else {
            state->unfinished.push_back(job);
        }
    }
    if (state)
        finishUnfinished(*state, last);
}

// Drops `job` when it has not begun. True when it was dropped here.
bool dropBeforeRun(const JobPtr& job) {
    std::lock_guard lock(job->mutex);
    if (job->phase != Job::Phase::queued)
        return false;
    job->phase = Job::Phase::dropped;
    return true;
}

} // namespace

LaunchQueue::LaunchQueue(std::size_t threads)
    : d(std::make_shared<State>()) {
    d->threads = std::max<std::size_t>(threads, 1);
}

LaunchQueue::~LaunchQueue() {
    dropQueued();
    // The threads' destructors wait for the pieces under way; their landings still reach their items.
    d->thread.reset();
    d->pool.reset();
}

LaunchQueue::JobPtr LaunchQueue::queue(Work work, Land land) {
    return queuePiece(std::move(work), {}, std::move(land));
}

LaunchQueue::JobPtr LaunchQueue::queueStart(Begin begin, Land land) {
    return queuePiece({}, std::move(begin), std::move(land));
}

LaunchQueue::JobPtr LaunchQueue::queuePiece(Work work, Begin begin, Land land) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->begin = std::move(begin);
    job->land = std::move(land);
    job->number = ++d->queued;
    job->queue = d;
    d->pending.push_back(job);
    if (d->closed) {
        job->phase = Job::Phase::dropped;
        dawnbox::land(job, false);
        return job;
    }
    if (d->threads > 1) {
        if (!d->pool)
            d->pool = std::make_unique<forgekit::BackgroundPool>(d->threads);
        d->pool->submit(forgekit::WorkItem::make([job] { run(job); }));
        return job;
    }
    if (!d->thread)
        d->thread = std::make_unique<forgekit::SerialQueue>(QStringLiteral("dawnbox-launch"));
    ++d->notTakenUp;
    d->thread->async([job, state = d.get()] { run(job, state); });
    return job;
}

bool LaunchQueue::drop(const JobPtr& job) {
    if (!job || job->landed || !dropBeforeRun(job))
        return false;
    land(job, false);
    return true;
}

void LaunchQueue::dropQueued() {
    const auto pending = d->pending;
    for (const auto& job : pending)
        drop(job);
}

void LaunchQueue::whenLanded(forgekit::WorkItemPtr then) {
    if (d->pending.empty()) {
        then->perform();
        return;
    }
    d->waiters.emplace_back(d->queued, std::move(then));
}

std::size_t LaunchQueue::pendingCount() const {
    return d->pending.size();
}

bool LaunchQueue::close(double seconds) {
    d->closed = true;
    dropQueued();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto pending = d->pending;
    bool allLanded = true;
    for (const auto& job : pending) {
        {
            std::unique_lock lock(job->mutex);
            if (!job->ran.wait_until(lock, deadline, [&] { return job->phase == Job::Phase::ran; })) {
                allLanded = false;
                continue;
            }
        }
        land(job, true);
    }
    return allLanded;
}

} // namespace dawnbox
