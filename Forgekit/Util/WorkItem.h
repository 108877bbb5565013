#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace forgekit {

/// A cancellable unit of work, as handed out by every delayed or background helper.
/// Cancelling keeps a work item that has not started from starting; it never interrupts one that runs.
/// A cancelled item lets go of its body at once (a run under way keeps it until it returns), so that what
/// the body holds does not live on in whoever still holds the item.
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
    using Body = std::function<void()>;

    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    /// Shared with the runs under way, so that a cancel from another thread never destroys it mid-run.
    std::shared_ptr<const Body> m_body;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
};

using WorkItemPtr = std::shared_ptr<WorkItem>;

/// A queue's hold on a work item until it runs it. A hold dropped without running (its queue went away
/// first: a timer destroyed with the application, a scheduler replaced) cancels the item, because it never
/// will run, and so releases what the body holds. Copies share one hold; the first `perform` uses it up.
class QueuedWork {
public:
    explicit QueuedWork(WorkItemPtr item);

    /// Runs the item unless this hold has already run it.
    void perform() const;

private:
    struct Hold {
        explicit Hold(WorkItemPtr item);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        WorkItemPtr item;
        std::atomic<bool> ran{false};
    };

    std::shared_ptr<Hold> m_hold;
};

} // namespace forgekit
