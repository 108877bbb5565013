#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The holders of process-wide state. A `Shared` owns an instance (a manager, a hub, a cache): made on first
// use, replaceable by another instance (a test double) and resettable, so that the next use makes a fresh
// one. An `InstalledService` holds a service that someone installs (the platform's services): none until
// then. Every holder registers its reset, and `resetSharedInstances()` resets them all (the test main does
// so between tests).

namespace forgekit {

/// Resets every holder made so far: first every `Shared` (the last made first), then the state of the
/// `SharedReset`s and the `InstalledService`s (the last made first), which the instances may use as they go.
/// Main thread.
void resetSharedInstances();

/// Removes every installed service (each `InstalledService`), so that each gives none until the next
/// installation; the other holders keep what they hold. Main thread.
void resetInstalledServices();

namespace detail {
/// What a registered reset lets go of, which decides when it runs.
enum class ResetKind { instance, state, installedService };
/// Adds `reset` to the resets that `resetSharedInstances()` (and, for an installed service,
/// `resetInstalledServices()`) runs.
void registerSharedReset(ResetKind kind, std::function<void()> reset);
/// The fault entry "No <service> is installed", with what it was wanted for.
void reportMissingService(const char* service, const char* purpose);

/// One held instance and its lock.
template <class T>
struct HeldInstance {
    std::shared_ptr<T> instance;
    std::mutex mutex;

    std::shared_ptr<T> load() {
        std::lock_guard lock(mutex);
        return instance;
    }
    void store(std::shared_ptr<T> next) {
        {
            std::lock_guard lock(mutex);
            std::swap(instance, next);
        }
        // The one held before goes here, outside the lock (it may use other holders as it goes).
    }
};
} // namespace detail

/// For process-wide state with an owner of its own (an installed clock, say): registers its reset with
/// `resetSharedInstances()`, to run after those of every `Shared`, whose instances may use the state as they
/// go. Make one a namespace-scope constant of the state's source file.
class SharedReset {
public:
    explicit SharedReset(std::function<void()> reset) {
        detail::registerSharedReset(detail::ResetKind::state, std::move(reset));
    }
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
        : m_state(new State{std::move(factory), {}}) {
        State* state = m_state;
        detail::registerSharedReset(detail::ResetKind::instance, [state] { state->held.store(nullptr); });
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    /// The instance, made by the factory when none is held.
    T& get() const { return *pointer(); }
    std::shared_ptr<T> pointer() const {
        std::lock_guard lock(m_state->held.mutex);
        if (!m_state->held.instance)
            m_state->held.instance = m_state->factory();
        return m_state->held.instance;
    }
    /// Whether an instance is held now (none before the first use and after a reset).
    bool exists() const { return static_cast<bool>(m_state->held.load()); }

    /// Holds `instance` from now on; with nullptr the next use makes a fresh one.
    void replace(std::shared_ptr<T> instance) const { m_state->held.store(std::move(instance)); }
    /// Lets go of the instance; the next use makes a fresh one.
    void reset() const { m_state->held.store(nullptr); }

private:
    struct State {
        Factory factory;
        detail::HeldInstance<T> held;
    };

    // Never destroyed, so that the registered reset and late users at exit always find it.
    State* m_state;
};

/// The holder of a process-wide service that is installed rather than made on first use (a platform service:
/// the program installs the real ones at start-up, a test its doubles): none before an installation and
/// after a reset, which `resetSharedInstances()` and `resetInstalledServices()` both run. Make the holder a
/// function-local static of the service's accessor, as with `Shared`; the holder knows the service's name,
/// so that a caller that finds none installed is told so in the log. Thread-safe.
template <class T>
class InstalledService {
public:
    /// `name` names the service in the fault entry: "workspace" gives "No workspace is installed".
    explicit InstalledService(const char* name)
        : m_state(new State{name, {}}) {
        State* state = m_state;
        detail::registerSharedReset(detail::ResetKind::installedService,
                                    [state] { state->held.store(nullptr); });
    }
    InstalledService(const InstalledService&) = delete;
    InstalledService& operator=(const InstalledService&) = delete;

    const char* name() const { return m_state->name; }

    /// The installed service; none before an installation and after a reset.
    std::shared_ptr<T> get() const { return m_state->held.load(); }
    /// The installed service, wanted `purpose` ("to read an item's bundle identifier"); when none is
    /// installed, the fault entry of `isInstalled`, and none.
    std::shared_ptr<T> get(const char* purpose) const {
        auto service = get();
        isInstalled(service, purpose);
        return service;
    }
    /// Whether `service` (taken from this holder earlier) is there: when not (it was taken before the
    /// installation, or after a reset that work of the caller outlived), one fault entry "No <name> is
    /// installed" says what it was wanted for, and the caller goes without it instead of crashing.
    bool isInstalled(const std::shared_ptr<T>& service, const char* purpose) const {
        if (!service)
            detail::reportMissingService(m_state->name, purpose);
        return static_cast<bool>(service);
    }

    /// Installs `service` (nullptr: none).
    void install(std::shared_ptr<T> service) const { m_state->held.store(std::move(service)); }

private:
    struct State {
        const char* name;
        detail::HeldInstance<T> held;
    };

    // Never destroyed, so that the registered reset and late users at exit always find it.
    State* m_state;
};

} // namespace forgekit
