#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/TypedKey.h"

#include <QJsonValue>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Program state kept in step with typed settings keys: a cached value of one key, the stream of a key's real
// changes, and objects whose properties mirror keys.

namespace forgekit {

/// One change of a settings key. The store reports only plain value changes, so the new and the old value
/// are all a record needs to tell two changes apart.
template <class T>
struct SettingChange {
    T newValue;
    /// None only in the record of the value the key held when a subscription began.
    std::optional<T> oldValue;

    bool operator==(const SettingChange&) const = default;
};

namespace detail {

template <class T>
T settingValue(const QJsonValue& stored, const T& fallback) {
    if (stored.isUndefined())
        return fallback;
    bool partial = false;
    std::optional<T> value = SettingsCodec<T>::decode(stored, partial);
    return value ? std::move(*value) : fallback;
}

/// Hands what `subscribe` produces to `work` on the main loop: each value on the next turn, or, with an
/// interval, the latest once the interval has passed without a newer one.
template <class V>
Subscription onMainLoop(std::optional<int> intervalMs, std::function<void(const V&)> work,
                        const std::function<Subscription(std::function<void(const V&)>)>& subscribe) {
    if (intervalMs)
        return subscribeThrough(subscribe, std::make_shared<Debouncer<V>>(*intervalMs, std::move(work)));
    return subscribeThrough(subscribe, std::make_shared<MainDeliverer<V>>(std::move(work)));
}

} // namespace detail

/// Calls `observer` with a record of every write of `key` in the store the key works on now, equal values
/// included, on the thread that wrote it (changes made by other writers of the file: on the main thread).
/// With `initial`, it is first called at once with the key's current value and no old value.
template <class T>
[[nodiscard]] Subscription observeChanges(const TypedKey<T>& key, bool initial,
                                          std::function<void(const SettingChange<T>&)> observer) {
    Subscription subscription = key.store()->observe(
        key.name(), [observer, fallback = key.defaultValue()](const SettingsChange& change) {
            observer(SettingChange<T>{detail::settingValue(change.newValue, fallback),
                                      detail::settingValue(change.oldValue, fallback)});
        });
    if (initial)
        observer(SettingChange<T>{key.read(), std::nullopt});
    return subscription;
}

/// Calls `observer` with each real change of `key`: nothing for the value it holds when subscribing, nothing
/// for a write of an equal value, nothing for a record equal to the one before it. Records arrive on the
/// thread that made the change.
template <std::equality_comparable T>
[[nodiscard]] Subscription defaultsChangePublisher(const TypedKey<T>& key,
                                                   std::function<void(const SettingChange<T>&)> observer) {
    struct Last {
        std::mutex mutex;
        std::optional<SettingChange<T>> record;
    };
    auto last = std::make_shared<Last>();
    return observeChanges<T>(key, false,
                             [last, observer = std::move(observer)](const SettingChange<T>& change) {
                                 {
                                     std::lock_guard lock(last->mutex);
                                     if (last->record == change)
                                         return;
                                     last->record = change;
                                 }
                                 if (change.oldValue != change.newValue)
                                     observer(change);
                             });
}

/// One key's value cached in memory, for the main thread. Reads never touch the store. A write changes the
/// cache at once and goes through to the store, where every other reader and observer of the key sees it.
/// Changes made by anyone else reach the cache on the main loop 10 ms after the last of them.
template <class T>
class Setting {
public:
    /// The cached value and the one it replaced last.
    class Storage {
    public:
        explicit Storage(T initial)
            : value(std::move(initial)) {}
        T value;
        std::optional<T> oldValue;
    };

    explicit Setting(const TypedKey<T>& key)
        : m_storage(std::make_shared<Storage>(key.read()))
        , m_key(key) {
        std::weak_ptr<Storage> weakStorage = m_storage;
        m_observer = detail::onMainLoop<SettingChange<T>>(
            debounceMs,
            [weakStorage](const SettingChange<T>& change) {
                if (const auto storage = weakStorage.lock()) {
                    storage->value = change.newValue;
                    storage->oldValue = change.oldValue;
                }
            },
            [&key](std::function<void(const SettingChange<T>&)> send) {
                return observeChanges<T>(key, true, std::move(send));
            });
    }

    const T& value() const { return m_storage->value; }

    void setValue(T newValue) {
        m_storage->oldValue = std::move(m_storage->value);
        m_storage->value = std::move(newValue);
        // A plain write, so that other readers of the key hear of it. The record of it that reaches this
        // setting's own subscription carries the value the cache holds already; and because it replaces the
        // record of the value read at construction, a write made in the first 10 ms is never undone by it.
        m_key.write(m_storage->value);
    }

    /// Changes the value in place through `change`, then writes it as `setValue` does.
    template <class F>
    void modify(F&& change) {
        T value = m_storage->value;
        std::invoke(std::forward<F>(change), value);
        setValue(std::move(value));
    }

    const Storage& storage() const { return *m_storage; }
    const TypedKey<T>& key() const { return m_key; }

private:
    static constexpr int debounceMs = 10;

    Subscription m_observer;
    std::shared_ptr<Storage> m_storage;
    const TypedKey<T>& m_key;
};

/// Converts between a key's stored type S and a property's type P. Without `from`, a binding only reads the
/// key.
template <class S, class P>
struct SettingTransformer {
    std::function<P(const S&)> to;
    std::function<S(const P&)> from;
};

/// Which way a binding between a key and a property copies values.
enum class BindingDirection {
    /// Changes of the key reach the property.
    toProperty,
    /// Also, changes of the property (its own change publisher) are written to the key.
    twoWay,
};

/// An object whose observable properties mirror settings keys. Adopters derive from it, set up their
/// bindings in `initObservers`, and are created and destroyed on the main thread: the bindings deliver on the
/// main loop and end with the object, so they never keep it alive and never reach it once it is gone.
class ObservableSettings {
public:
    virtual ~ObservableSettings();

    /// Keeps the binding subscriptions alive as long as the object.
    SubscriptionBag observers;
    /// True normally; false while a value that came from the store is being written into a property.
    bool apply = true;

    /// Sets up the object's bindings.
    virtual void initObservers() = 0;

    /// Runs `work` with `apply` false (set back to true afterwards): property changes made by it are not
    /// written to the keys.
    void withoutApplying(const std::function<void()>& work);

    /// Copies the key's value, the current one included, into `property` through `transformer.to`; with
    /// `twoWay` and `transformer.from`, writes each change of the property back. Deliveries in both
    /// directions go to the next turn of the main loop, or, with `intervalMs`, are debounced by it.
    template <class Self, class S, class P>
    requires std::derived_from<Self, ObservableSettings>
    void bind(const TypedKey<S>& key, Observable<P> Self::*property, SettingTransformer<S, P> transformer,
              BindingDirection direction = BindingDirection::toProperty, std::optional<int> intervalMs = {}) {
        bindThrough<Self, S, P>(key, property, std::move(transformer.to), std::move(transformer.from),
                                direction, intervalMs,
                                [&key](std::function<void(const SettingChange<S>&)> send) {
                                    return observeChanges<S>(key, true, std::move(send));
                                });
    }

    /// Copies each real change of the key into `property` (see `defaultsChangePublisher`: not the value it
    /// holds now); with `twoWay`, writes each change of the property back unchanged.
    template <class Self, std::equality_comparable T>
    requires std::derived_from<Self, ObservableSettings>
    void bind(const TypedKey<T>& key, Observable<T> Self::*property,
              BindingDirection direction = BindingDirection::toProperty, std::optional<int> intervalMs = {}) {
        bindThrough<Self, T, T>(
            key, property, [](const T& value) { return value; }, [](const T& value) { return value; },
            direction, intervalMs,
            [&key](std::function<void(const SettingChange<T>&)> send) {
                return defaultsChangePublisher<T>(key, std::move(send));
            });
    }

private:
    template <class Self, class S, class P>
    void
    bindThrough(const TypedKey<S>& key, Observable<P> Self::*property, std::function<P(const S&)> to,
                std::function<S(const P&)> from, BindingDirection direction, std::optional<int> intervalMs,
                const std::function<Subscription(std::function<void(const SettingChange<S>&)>)>& records) {
        Self* self = static_cast<Self*>(this);
        observers.push_back(detail::onMainLoop<SettingChange<S>>(
            intervalMs,
            [self, property, to = std::move(to)](const SettingChange<S>& change) {
                self->apply = false;
                (self->*property).set(to(change.newValue));
                self->apply = true;
            },
            records));

        if (direction != BindingDirection::twoWay || !from)
            return;
        // Whether a property change may be written is decided when the property changes, not when the
        // change is delivered: by then a value that came from the store has already set `apply` back to
        // true, and writing it back would feed the store its own value (changed by a lossy transformer)
        // without end.
        using Emitted = std::pair<P, bool>;
        const TypedKey<S>* keyPointer = &key;
        observers.push_back(detail::onMainLoop<Emitted>(
            intervalMs,
            [keyPointer, from = std::move(from)](const Emitted& emitted) {
                if (emitted.second)
                    keyPointer->write(from(emitted.first));
            },
            [self, property](std::function<void(const Emitted&)> send) {
                return (self->*property).observe([self, send = std::move(send)](const P& value) {
                    send(Emitted(value, self->apply));
                });
            }));
    }
};

} // namespace forgekit
