#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/Util/WorkItem.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Handing values to the main thread at a limited rate: debounce, throttle and a plain hop to the next turn of
// the main loop. The values come from a Qt signal (the program's way of telling of changes) or from a
// `Signal` of a value type or template. Values may be sent from any thread; the work always runs on the main
// thread. Timing goes
// through Clock and MainScheduler (precise Qt timers in the program, the fake clock in tests), and at most
// one timer is pending per helper however fast values arrive.

namespace forgekit {

namespace detail {

/// The timing shared by the helpers below, free of the values' type.
class MainGate : public std::enable_shared_from_this<MainGate> {
public:
    enum class Mode {
        debounce, ///< deliver once the interval has passed without a newer value
        throttle, ///< deliver at once when idle, then at most once per interval
        nextTurn, ///< deliver on the next turn of the main loop
    };
    /// Runs under the gate's lock when a delivery is due; returns what to run outside the lock (empty when
    /// nothing waits).
    using Take = std::function<std::function<void()>()>;

    /// A negative interval counts as 0.
    MainGate(Mode mode, std::int64_t intervalMs, Take take);

    /// Runs `store` under the gate's lock, then arranges the delivery. Any thread.
    void notify(const std::function<void()>& store);
    /// Drops what waits and ignores later values. Called on the main thread, nothing is delivered afterwards.
    void stop();

private:
    void fire();
    void scheduleLocked(std::int64_t delayNanoseconds);

    const Mode m_mode;
    const std::int64_t m_intervalNanoseconds;
    std::mutex m_mutex;
    Take m_take;
    bool m_stopped = false;
    WorkItemPtr m_pending;
    std::int64_t m_deadline = 0;
    std::optional<std::int64_t> m_lastDelivery;
};

template <MainGate::Mode mode, class... Args>
class MainLimiter {
public:
    using Work = std::function<void(const Args&...)>;

    MainLimiter(std::int64_t intervalMs, Work work)
        : m_state(std::make_shared<State>(std::move(work))) {
        m_gate = std::make_shared<MainGate>(mode, intervalMs, [state = m_state] { return take(state); });
    }
    ~MainLimiter() { cancel(); }
    MainLimiter(const MainLimiter&) = delete;
    MainLimiter& operator=(const MainLimiter&) = delete;
    MainLimiter(MainLimiter&&) noexcept = default;
    MainLimiter& operator=(MainLimiter&& other) noexcept {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
            m_gate = std::move(other.m_gate);
        }
        return *this;
    }

    /// Hands values to the limiter. Any thread.
    void send(const Args&... args) const {
        if (!m_gate)
            return;
        State* state = m_state.get();
        m_gate->notify([&] { state->store(std::tuple<Args...>(args...)); });
    }

    /// Drops values not yet delivered; later values are ignored. On the main thread this also stops a batch
    /// that is being delivered.
    void cancel() {
        if (!m_gate)
            return;
        m_state->cancelled.store(true);
        m_gate->stop();
    }

private:
    using Values = std::tuple<Args...>;
    static constexpr bool keepsAll = mode == MainGate::Mode::nextTurn;

    // Guarded by the gate's lock, except `work` and `cancelled`.
    struct State {
        explicit State(Work w)
            : work(std::move(w)) {}
        Work work;
        std::atomic<bool> cancelled{false};
        std::conditional_t<keepsAll, std::deque<Values>, std::optional<Values>> waiting;

        void store(Values values) {
            if constexpr (keepsAll)
                waiting.push_back(std::move(values));
            else
                waiting = std::move(values);
        }

        void deliver(const Values& values) {
            if (!cancelled.load())
                std::apply(work, values);
        }
    };

    static std::function<void()> take(const std::shared_ptr<State>& state) {
        if constexpr (keepsAll) {
            if (state->waiting.empty())
                return {};
            return [state, batch = std::exchange(state->waiting, {})] {
                for (const auto& values : batch)
                    state->deliver(values);
            };
        } else {
            if (!state->waiting)
                return {};
            Values values = std::move(*state->waiting);
            state->waiting.reset();
            return [state, values = std::move(values)] {
                state->deliver(values);
            };
        }
    }

    std::shared_ptr<State> m_state;
    std::shared_ptr<MainGate> m_gate;
};

/// Hands what `subscribe` produces to `limiter`; ending the subscription ends the source's, then the limiter.
template <class Limiter, class Subscribe>
Subscription subscribeThrough(const Subscribe& subscribe, std::shared_ptr<Limiter> limiter) {
    auto connection =
        std::make_shared<Subscription>(subscribe([limiter](const auto&... args) { limiter->send(args...); }));
    return Subscription([connection, limiter] {
        connection->cancel();
        limiter->cancel();
    });
}

template <class Limiter, class... Args>
Subscription connectThrough(const Signal<Args...>& source, std::shared_ptr<Limiter> limiter) {
    return subscribeThrough(
        [&source](typename Signal<Args...>::Slot send) { return source.connect(std::move(send)); },
        std::move(limiter));
}

/// Hands the arguments of the Qt signal `signal` of `sender` to `limiter`.
template <class Limiter, class Sender, class Class, class... SignalArgs>
Subscription connectSignalThrough(const Sender* sender, void (Class::*signal)(SignalArgs...),
                                  std::shared_ptr<Limiter> limiter) {
    return subscribeThrough(
        [sender, signal](auto send) {
            return connectSignal(
                sender, signal,
                [send = std::move(send)](const std::decay_t<SignalArgs>&... args) { send(args...); });
        },
        std::move(limiter));
}

} // namespace detail

/// Calls the work on the main thread with the latest values once `intervalMs` have passed without newer ones.
/// Destroying or cancelling it drops values not yet delivered.
template <class... Args>
class Debouncer : public detail::MainLimiter<detail::MainGate::Mode::debounce, Args...> {
public:
    using detail::MainLimiter<detail::MainGate::Mode::debounce, Args...>::MainLimiter;
};

/// Calls the work on the main thread at most once per `intervalMs` with the latest values of each interval.
/// Values that arrive while it is idle go out on the next turn of the main loop and open a new interval.
/// Destroying or cancelling it drops values not yet delivered.
template <class... Args>
class Throttler : public detail::MainLimiter<detail::MainGate::Mode::throttle, Args...> {
public:
    using detail::MainLimiter<detail::MainGate::Mode::throttle, Args...>::MainLimiter;
};

/// Calls the work with every value, in order, on a later turn of the main loop, even when sent on the main
/// thread. Destroying or cancelling it drops values not yet delivered.
template <class... Args>
class MainDeliverer : public detail::MainLimiter<detail::MainGate::Mode::nextTurn, Args...> {
public:
    explicit MainDeliverer(std::function<void(const Args&...)> work)
        : detail::MainLimiter<detail::MainGate::Mode::nextTurn, Args...>(0, std::move(work)) {}
};

/// Subscribes `work` to `source` through a debounce of `intervalMs` on the main loop.
template <class... Args>
[[nodiscard]] Subscription debounce(const Signal<Args...>& source, std::int64_t intervalMs,
                                    std::type_identity_t<std::function<void(const Args&...)>> work) {
    return detail::connectThrough(source, std::make_shared<Debouncer<Args...>>(intervalMs, std::move(work)));
}

/// Subscribes `work` to `source` through a throttle of `intervalMs` on the main loop that keeps the latest
/// values of each interval.
template <class... Args>
[[nodiscard]] Subscription throttle(const Signal<Args...>& source, std::int64_t intervalMs,
                                    std::type_identity_t<std::function<void(const Args&...)>> work) {
    return detail::connectThrough(source, std::make_shared<Throttler<Args...>>(intervalMs, std::move(work)));
}

/// Subscribes `work` to `source`, each value delivered on a later turn of the main loop.
template <class... Args>
[[nodiscard]] Subscription deliverOnMain(const Signal<Args...>& source,
                                         std::type_identity_t<std::function<void(const Args&...)>> work) {
    return detail::connectThrough(source, std::make_shared<MainDeliverer<Args...>>(std::move(work)));
}

/// Subscribes `work` to the Qt signal `signal` of `sender` through a debounce of `intervalMs` on the main
/// loop.
template <class Sender, class Class, class... SignalArgs>
[[nodiscard]] Subscription
debounce(const Sender* sender, void (Class::*signal)(SignalArgs...), std::int64_t intervalMs,
         std::type_identity_t<std::function<void(const std::decay_t<SignalArgs>&...)>> work) {
    return detail::connectSignalThrough(
        sender, signal,
        std::make_shared<Debouncer<std::decay_t<SignalArgs>...>>(intervalMs, std::move(work)));
}

/// Subscribes `work` to the Qt signal `signal` of `sender` through a throttle of `intervalMs` on the main
/// loop that keeps the latest values of each interval.
template <class Sender, class Class, class... SignalArgs>
[[nodiscard]] Subscription
throttle(const Sender* sender, void (Class::*signal)(SignalArgs...), std::int64_t intervalMs,
         std::type_identity_t<std::function<void(const std::decay_t<SignalArgs>&...)>> work) {
    return detail::connectSignalThrough(
        sender, signal,
        std::make_shared<Throttler<std::decay_t<SignalArgs>...>>(intervalMs, std::move(work)));
}

/// Subscribes `work` to the Qt signal `signal` of `sender`, each emission delivered on a later turn of the
/// main loop.
template <class Sender, class Class, class... SignalArgs>
[[nodiscard]] Subscription
deliverOnMain(const Sender* sender, void (Class::*signal)(SignalArgs...),
              std::type_identity_t<std::function<void(const std::decay_t<SignalArgs>&...)>> work) {
    return detail::connectSignalThrough(
        sender, signal, std::make_shared<MainDeliverer<std::decay_t<SignalArgs>...>>(std::move(work)));
}

/// A subject whose values reach `work`: directly on the sender's thread without an interval; with one, on the
/// main thread through a throttle (`throttle` true, latest value of each interval) or a debounce. The
/// subscription lives in `bag`.
template <class T>
std::shared_ptr<Subject<T>> rateLimitedSubject(SubscriptionBag& bag, bool throttle,
                                               std::optional<int> intervalMs,
                                               std::type_identity_t<std::function<void(const T&)>> work) {
    auto subject = std::make_shared<Subject<T>>();
    if (!intervalMs)
        bag.push_back(subject->connect(std::move(work)));
    else if (throttle)
        bag.push_back(forgekit::throttle<T>(*subject, *intervalMs, std::move(work)));
    else
        bag.push_back(forgekit::debounce<T>(*subject, *intervalMs, std::move(work)));
    return subject;
}

} // namespace forgekit
