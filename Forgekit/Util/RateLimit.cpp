#include "Forgekit/Util/RateLimit.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/MainScheduler.h"

#include <algorithm>
#include <limits>

namespace forgekit::detail {

namespace {
// Qt timers cannot wait longer than this anyway; the bound keeps deadline arithmetic far from overflow.
constexpr std::int64_t longestIntervalMs = std::numeric_limits<int>::max();

std::int64_t nowNanoseconds() {
    return Clock::current().monotonicNanoseconds();
}
} // namespace

MainGate::MainGate(Mode mode, std::int64_t intervalMs, Take take)
    : m_mode(mode)
    , m_intervalNanoseconds(std::clamp<std::int64_t>(intervalMs, 0, longestIntervalMs) * 1'000'000)
    , m_take(std::move(take)) {}

void MainGate::notify(const std::function<void()>& store) {
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    store();
    const std::int64_t now = nowNanoseconds();
    switch (m_mode) {
    case Mode::debounce:
        // A newer value only moves the deadline; the pending timer looks at it when it fires, so a burst
        // costs one timer, not one per value.
        m_deadline = now + m_intervalNanoseconds;
        if (!m_pending)
            scheduleLocked(m_intervalNanoseconds);
        break;
    case Mode::throttle:
        if (!m_pending) {
            const std::int64_t due =
                m_lastDelivery ? std::max(now, *m_lastDelivery + m_intervalNanoseconds) : now;
            scheduleLocked(due - now);
        }
        break;
    case Mode::nextTurn:
        if (!m_pending)
            scheduleLocked(0);
        break;
    }
}

void MainGate::stop() {
    Take take;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (m_pending)
            m_pending->cancel();
        m_pending.reset();
        take = std::move(m_take);
        m_take = nullptr;
    }
    // The values and the work go outside the lock: destroying them may run arbitrary destructors.
}

void MainGate::scheduleLocked(std::int64_t delayNanoseconds) {
    std::weak_ptr<MainGate> weak = weak_from_this();
    m_pending = WorkItem::make([weak] {
        if (auto self = weak.lock())
            self->fire();
    });
    MainScheduler::current().schedule(delayNanoseconds, m_pending);
}

void MainGate::fire() {
    std::function<void()> delivery;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped || !m_take)
            return;
        const std::int64_t now = nowNanoseconds();
        if (m_mode == Mode::debounce && now < m_deadline) {
            scheduleLocked(m_deadline - now);
            return;
        }
        m_pending.reset();
        if (m_mode == Mode::throttle)
            m_lastDelivery = now;
        delivery = m_take();
    }
    if (delivery)
        delivery();
}

} // namespace forgekit::detail
