/*
 * Runs a repeating tick through a RepeaterState shared by the Repeater and its scheduled work
 * items. The constructor normalises the parameters, fills the state and schedules the first tick.
 * Each tick checks the time-out, runs the action, checks the tick limit, then schedules the next
 * tick on the grid set by the start time. Work items hold only a weak pointer, so an item that
 * fires after the Repeater and its state are gone does nothing. stop marks the state stopped and
 * cancels the pending item.
 */
#include "Forgekit/Util/Repeater.h"

#include "Forgekit/Extensions/DoubleDescription.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/WorkItem.h"

#include <QObject>
#include <QPointer>
#include <cmath>

namespace forgekit {

namespace detail {
struct RepeaterState {
    // Cleared by the destructor, so that finish never calls into a destroyed repeater.
    Repeater* owner = nullptr;
    QPointer<QObject> context;
    Qt::TimerType timerType = Qt::PreciseTimer;
    std::int64_t startNanoseconds = 0;
    std::int64_t intervalNanoseconds = 0;
    std::int64_t times = 0;
    std::optional<double> timeout;
    std::function<void()> action;
    std::function<void()> onFinish;
    // Counts every tick that ran, including the one that ends the repeater on time-out.
    std::int64_t ticks = 0;
    bool stopped = false;
    WorkItemPtr pending;
};
} // namespace detail

namespace {

using State = detail::RepeaterState;

void scheduleNextTick(const std::shared_ptr<State>& state);

void finish(const std::shared_ptr<State>& state) {
    // Stopping through the owner also cancels the pending item; the flag is set again for the case
    // where there is no owner.
    if (state->owner)
        state->owner->stop();
    state->stopped = true;
    // The callback may destroy the repeater; `state` outlives that.
    if (auto onFinish = state->onFinish)
        onFinish();
}

void tick(const std::shared_ptr<State>& state) {
    if (state->stopped)
        return;
    ++state->ticks;
    const std::int64_t fired = Clock::current().monotonicNanoseconds();
    // Example: timeout 2.5 and a tick 3 s after start gives 3.0 > 2.5, so the repeater finishes
    // without running the action.
    if (state->timeout && static_cast<double>(fired - state->startNanoseconds) / 1e9 > *state->timeout) {
        finish(state);
        return;
    }
    state->action();
    // With times 3, the third tick runs the action and then finishes; times of 0 or less skip this
    // check.
    if (state->times > 0 && state->ticks >= state->times) {
        finish(state);
        return;
    }
    scheduleNextTick(state);
}

void scheduleNextTick(const std::shared_ptr<State>& state) {
    if (state->stopped)
        return;
    const std::int64_t now = Clock::current().monotonicNanoseconds();
    // The clamp at 0 keeps a reading taken before the start from producing a negative grid step.
    const std::int64_t elapsed = std::max<std::int64_t>(0, now - state->startNanoseconds);
    // Picks the next multiple of the interval after the elapsed time. Example: with a 1 s interval
    // and 3.4 s elapsed, next is 4 s and the delay is 0.6 s. With 5.2 s elapsed after a busy loop,
    // next is 6 s, so the 4 s and 5 s ticks are skipped.
    const std::int64_t next = (elapsed / state->intervalNanoseconds + 1) * state->intervalNanoseconds;
    std::weak_ptr<State> weak = state;
    state->pending = WorkItem::make([weak] {
        if (auto strong = weak.lock())
            tick(strong);
    });
    scheduleOnThreadOf(state->context, state->startNanoseconds + next - now, state->pending,
                       state->timerType);
}

} // namespace

Repeater::Repeater(Parameters parameters)
    : m_state(std::make_shared<State>())
    , m_onCancel(std::move(parameters.onCancel)) {
    m_name = parameters.name.value_or(QStringLiteral("every ") + doubleDescription(parameters.seconds) +
                                      QStringLiteral(" seconds for ") + QString::number(parameters.times) +
                                      QStringLiteral(" times"));
    // Without a loop, a private QObject made on the constructing thread serves as the context and
    // lives as long as the repeater.
    if (!parameters.runLoop) {
        m_ownLoopContext = std::make_unique<QObject>();
        parameters.runLoop = m_ownLoopContext.get();
    }
    const double seconds = std::isnan(parameters.seconds) ? 0 : std::max(parameters.seconds, 0.0001);
    m_state->owner = this;
    m_state->context = parameters.runLoop;
    m_state->timerType =
        parameters.tolerance && *parameters.tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer;
    m_state->startNanoseconds = Clock::current().monotonicNanoseconds();
    m_state->intervalNanoseconds = std::max<std::int64_t>(secondsToNanoseconds(seconds), 100'000);
    m_state->times = parameters.times;
    m_state->timeout = parameters.timeout;
    // An empty action becomes a no-op, so tick can call it unconditionally.
    m_state->action = parameters.action ? std::move(parameters.action) : [] {
    };
    m_state->onFinish = std::move(parameters.onFinish);
    scheduleNextTick(m_state);
}

// Stopping comes first so that no tick runs after onCancel, and owner is cleared before the state
// may outlive this object.
Repeater::~Repeater() {
    stop();
    m_state->owner = nullptr;
    if (m_onCancel)
        m_onCancel();
}

void Repeater::stop() {
    m_state->stopped = true;
    if (m_state->pending)
        m_state->pending->cancel();
}

bool Repeater::isStopped() const {
    return m_state->stopped;
}

} // namespace forgekit
