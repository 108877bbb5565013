#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace forgekit {

/// A cancellable unit of work, as handed out by every delayed or background helper.
/// Cancelling keeps a work item that has not started from starting; it never interrupts one that runs.
/// `perform()` may run the body more than once; waiters are released by the first completed run.
class WorkItem : public std::enable_shared_from_this<WorkItem> {
public:
    explicit WorkItem(std::function<void()> body);

    static std::shared_ptr<WorkItem> make(std::function<void()> body) {
        return std::make_shared<WorkItem>(std::move(body));
    }

    /// Runs the body on the calling thread unless the item is cancelled.
    void perform();
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    /// True once a run of the body has completed.
    bool hasFinished() const;

    /// Waits at most `seconds` for a run to complete. Returns true when the time ran out.
    bool wait(double seconds);
    /// Waits at most `seconds`; when the time runs out the item is cancelled. Returns true when the time ran
    /// out.
    bool waitOrCancel(double seconds);

private:
    std::function<void()> m_body;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
};

using WorkItemPtr = std::shared_ptr<WorkItem>;

} // namespace forgekit
