#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace forgekit {

namespace detail {
struct SerialQueueState;
} // namespace detail

/// A queue that runs its work one piece at a time, in order, on a thread of its own.
///
/// `sync` called from the queue's own thread runs the work at once instead of waiting for itself. The queue
/// may be destroyed by its own work (the last owner of the queue's owner let go there): the thread then
/// finishes what is queued and ends by itself; destroyed anywhere else, it finishes what is queued first.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const;

    /// Queues `work` and returns at once.
    void async(std::function<void()> work);
    /// Runs `work` on the queue after what is queued and waits for it; an exception it throws reaches the
    /// caller.
    void sync(const std::function<void()>& work);
    /// True on the queue's own thread.
    bool isCurrent() const;

private:
    std::shared_ptr<detail::SerialQueueState> d;
};

} // namespace forgekit
