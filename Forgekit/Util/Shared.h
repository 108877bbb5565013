#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The owner of a process-wide instance (a manager, a hub, a cache): made on first use, replaceable by
// another instance (a test double) and resettable, so that the next use makes a fresh one. Every owner
// registers itself, and `resetSharedInstances()` resets them all (the test main does so between tests).

namespace forgekit {

/// Resets every owner made so far, the last made first. Main thread.
void resetSharedInstances();

namespace detail {
/// Adds `reset` to the resets that `resetSharedInstances()` runs.
void registerSharedReset(std::function<void()> reset);
} // namespace detail

/// For process-wide state with an owner of its own (an installed clock, say): registers its reset with
/// `resetSharedInstances()`. Make one a namespace-scope constant of the state's source file; such resets run
/// after those of every `Shared`, whose instances may use the state as they go.
class SharedReset {
public:
    explicit SharedReset(std::function<void()> reset) { detail::registerSharedReset(std::move(reset)); }
};

/// One process-wide instance of `T` and its factory. Make the owner a function-local static of the class's
/// accessor (`static Shared<T> owner(factory); return owner.get();`). The owner never destroys the instance
/// that it holds when the process ends (monitors, watches and pending work may reach it while the program
/// exits); `replace` and `reset` let go of the one held before. Thread-safe: `get()` makes the instance on
/// the thread that first asks, so an instance that belongs to the main thread is first asked for there.
template <class T>
class Shared {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    explicit Shared(Factory factory)
        : m_state(new State{std::move(factory), {}, {}}) {
        State* state = m_state;
        detail::registerSharedReset([state] { replaceIn(*state, nullptr); });
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    /// The instance, made by the factory when none is held.
    T& get() const { return *pointer(); }
    std::shared_ptr<T> pointer() const {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->instance)
            m_state->instance = m_state->factory();
        return m_state->instance;
    }
    /// Whether an instance is held now (none before the first use and after a reset).
    bool exists() const {
        std::lock_guard lock(m_state->mutex);
        return static_cast<bool>(m_state->instance);
    }

    /// Holds `instance` from now on; with nullptr the next use makes a fresh one.
    void replace(std::shared_ptr<T> instance) const { replaceIn(*m_state, std::move(instance)); }
    /// Lets go of the instance; the next use makes a fresh one.
    void reset() const { replaceIn(*m_state, nullptr); }

private:
    struct State {
        Factory factory;
        std::shared_ptr<T> instance;
        std::mutex mutex;
    };

    static void replaceIn(State& state, std::shared_ptr<T> instance) {
        {
            std::lock_guard lock(state.mutex);
            std::swap(state.instance, instance);
        }
        // The one held before goes here, outside the lock (it may use other owners as it goes).
    }

    // Never destroyed, so that the registered reset and late users at exit always find it.
    State* m_state;
};

} // namespace forgekit
