#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace forgekit {

/// A scoped connection: disconnects when destroyed or when `cancel()` is called. Move-only.
/// It can also keep an object alive for as long as the connection lives (an operator's state).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disconnect, std::shared_ptr<void> keepAlive = {})
        : m_disconnect(std::move(disconnect))
        , m_keepAlive(std::move(keepAlive)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept
        : m_disconnect(std::exchange(other.m_disconnect, {}))
        , m_keepAlive(std::move(other.m_keepAlive)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_disconnect = std::exchange(other.m_disconnect, {});
            m_keepAlive = std::move(other.m_keepAlive);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto disconnect = std::exchange(m_disconnect, {}))
            disconnect();
        m_keepAlive.reset();
    }
    bool isActive() const { return static_cast<bool>(m_disconnect); }

private:
    std::function<void()> m_disconnect;
    std::shared_ptr<void> m_keepAlive;
};

/// A set of subscriptions kept together (the owner's "cancellables").
using SubscriptionBag = std::vector<Subscription>;

/// A thread-safe signal for value types and templates, which cannot be QObjects. Slots run synchronously on
/// the emitting thread; a slot may disconnect itself or others while the signal is emitted.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Slot slot) const {
        auto state = m_state;
        std::uint64_t id;
        {
            std::lock_guard lock(state->mutex);
            id = state->nextId++;
            state->connections.emplace(id, std::make_shared<Slot>(std::move(slot)));
        }
        std::weak_ptr<State> weak = state;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->connections.erase(id);
            }
        });
    }

    // Named `send`, not `emit`: Qt defines `emit` and `slots` as macros.
    void send(const Args&... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> current;
        {
            std::lock_guard lock(m_state->mutex);
            current.assign(m_state->connections.begin(), m_state->connections.end());
        }
        for (const auto& [id, slot] : current) {
            bool stillConnected;
            {
                std::lock_guard lock(m_state->mutex);
                stillConnected = m_state->connections.count(id) != 0;
            }
            if (stillConnected)
                (*slot)(args...);
        }
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->connections.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Slot>> connections;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/// A stream of values pushed by its owner (a subject that never fails).
template <class T>
class Subject : public Signal<T> {
public:
    using Signal<T>::send;
};

/// A value whose observers hear of every assignment, equal values included.
/// `willChange` carries the old value before the assignment, `changed` the new value after it.
template <class T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T value)
        : m_value(std::move(value)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }
    const T* operator->() const { return &m_value; }

    void set(T value) {
        m_willChange.send(m_value);
        m_value = std::move(value);
        m_changed.send(m_value);
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    /// Calls `slot` with each new value after an assignment.
    [[nodiscard]] Subscription observe(typename Signal<T>::Slot slot) const {
        return m_changed.connect(std::move(slot));
    }
    /// Calls `slot` with the old value before an assignment.
    [[nodiscard]] Subscription observeWillChange(typename Signal<T>::Slot slot) const {
        return m_willChange.connect(std::move(slot));
    }
    const Signal<T>& changed() const { return m_changed; }

private:
    T m_value{};
    Signal<T> m_willChange;
    Signal<T> m_changed;
};

} // namespace forgekit
