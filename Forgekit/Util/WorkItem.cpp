#include "Forgekit/Util/WorkItem.h"

#include <chrono>

namespace forgekit {

WorkItem::WorkItem(std::function<void()> body)
    : m_body(body ? std::make_shared<const Body>(std::move(body)) : nullptr) {}

void WorkItem::perform() {
    std::shared_ptr<const Body> body;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load())
            return;
        body = m_body;
    }
    if (body)
        (*body)();
    // Cancelled during the run, the body goes here, on the thread that ran it.
    body.reset();
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finishedCondition.notify_all();
}

void WorkItem::cancel() {
    std::shared_ptr<const Body> released;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled.store(true);
        released = std::move(m_body);
    }
    // Destroyed outside the lock: what the body held may cancel other work, or this item again.
}

bool WorkItem::hasFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool WorkItem::wait(double seconds) {
    std::unique_lock lock(m_mutex);
    if (!(seconds > 0))
        return !m_finished;
    const auto limit = std::chrono::duration<double>(seconds > 1e9 ? 1e9 : seconds);
    return !m_finishedCondition.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(limit),
                                         [this] { return m_finished; });
}

bool WorkItem::waitOrCancel(double seconds) {
    const bool timedOut = wait(seconds);
    if (timedOut)
        cancel();
    return timedOut;
}

QueuedWork::Hold::Hold(WorkItemPtr item)
    : item(std::move(item)) {}

QueuedWork::Hold::~Hold() {
    if (item && !ran.load())
        item->cancel();
}

QueuedWork::QueuedWork(WorkItemPtr item)
    : m_hold(std::make_shared<Hold>(std::move(item))) {}

void QueuedWork::perform() const {
    if (!m_hold->item || m_hold->ran.exchange(true))
        return;
    m_hold->item->perform();
}

} // namespace forgekit
