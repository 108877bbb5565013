#include "Forgekit/Util/WorkItem.h"

#include <chrono>

namespace forgekit {

WorkItem::WorkItem(std::function<void()> body)
    : m_body(std::move(body)) {}

void WorkItem::perform() {
    if (m_cancelled.load())
        return;
    if (m_body)
        m_body();
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finishedCondition.notify_all();
}

void WorkItem::cancel() {
    m_cancelled.store(true);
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

} // namespace forgekit
