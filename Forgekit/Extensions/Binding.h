#pragma once

#include "Forgekit/Extensions/NumberConversions.h"
#include "Forgekit/Util/Observable.h"

#include <QPointer>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace forgekit {

template <class T>
class TypedKey;

namespace detail {

/// Carries the changes of a binding to the thread of a receiver: one call of `work` there, on a later turn
/// of that thread's loop, for all the changes made before it; none once the receiver is gone or `detach`
/// was called. Detach it on the receiver's thread, before the receiver is destroyed.
class ReceiverRelay : public std::enable_shared_from_this<ReceiverRelay> {
public:
    ReceiverRelay(QObject* receiver, std::function<void()> work);
    /// Any thread.
    void changed();
    void detach();

private:
    void deliver();

    std::mutex m_mutex;
    QPointer<QObject> m_receiver;
    bool m_pending = false;
    std::function<void()> m_work;
};

} // namespace detail

/// A two-way connection to a value that lives elsewhere: reads call the getter, writes call the setter. A
/// view holds a binding to state it shows and changes but does not own. Copies share the same source.
///
/// A binding made over an `Observable` or a settings key also tells of changes of its value, whoever makes
/// them, and the kit's views follow such bindings on their own. A binding made from a plain getter and
/// setter tells of nothing unless it is given a notifier; a view over it shows a change made elsewhere
/// once its `refresh()` is called.
template <class T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;
    /// Connects a change observer to the source; the subscription it returns ends the connection.
    using Notifier = std::function<Subscription(std::function<void()>)>;

    Binding(Getter getter, Setter setter, Notifier notifier = {})
        : m_getter(std::move(getter))
        , m_setter(std::move(setter))
        , m_notifier(std::move(notifier)) {}

    T get() const { return m_getter(); }
    void set(const T& value) const { m_setter(value); }
    T operator()() const { return get(); }

    /// Whether the binding tells of changes of its value.
    bool notifies() const { return static_cast<bool>(m_notifier); }
    /// Calls `onChange` after each change of the value (every assignment of the source, equal values
    /// included), on the thread that made it. A binding that does not notify returns an inactive
    /// subscription and never calls it.
    [[nodiscard]] Subscription observe(std::function<void()> onChange) const {
        return m_notifier ? m_notifier(std::move(onChange)) : Subscription();
    }
    /// Calls `onChange` on `receiver`'s thread while the receiver lives: on a later turn of its loop, once
    /// for all the changes made since the last call. This is how views follow their bindings: never inside
    /// the write that changed the value, whatever thread wrote it.
    [[nodiscard]] Subscription observe(QObject* receiver, std::function<void()> onChange) const;

    /// A binding over `source`, which must outlive it: reads give its value, writes assign it, and every
    /// assignment notifies.
    static Binding of(Observable<T>& source) {
        Observable<T>* observable = &source;
        return Binding([observable] { return observable->get(); },
                       [observable](const T& value) { observable->set(value); },
                       [observable](std::function<void()> onChange) {
                           return observable->observe(
                               [onChange = std::move(onChange)](const T&) { onChange(); });
                       });
    }
    /// A binding over the settings key `key`, which must outlive it: reads give the key's value, writes
    /// store it, and every write of the key notifies (also a write by someone else, or one that another
    /// writer of the settings file made).
    static Binding of(const TypedKey<T>& key) {
        const TypedKey<T>* typedKey = &key;
        return Binding(
            [typedKey] { return typedKey->read(); }, [typedKey](const T& value) { typedKey->write(value); },
            [typedKey](std::function<void()> onChange) {
                return typedKey->observe([onChange = std::move(onChange)](const T&) { onChange(); });
            });
    }

    /// A binding that always reads `value`; writes change nothing.
    static Binding constant(T value) {
        return Binding([value = std::move(value)] { return value; }, [](const T&) {});
    }
    /// A binding whose reads call `getter` and whose writes change nothing; it notifies through `notifier`.
    static Binding readOnly(Getter getter, Notifier notifier = {}) {
        return Binding(
            std::move(getter), [](const T&) {}, std::move(notifier));
    }
    /// The shared constant bindings to false and true, made once.
    static const Binding& falseConstant() requires std::same_as<T, bool> {
        static const Binding binding = constant(false);
        return binding;
    }
    static const Binding& trueConstant() requires std::same_as<T, bool> {
        static const Binding binding = constant(true);
        return binding;
    }

    /// A binding to an optional value: reads give this binding's value, always present; writes change
    /// nothing. It notifies when this one does.
    Binding<std::optional<T>> optional() const {
        return Binding<std::optional<T>>::readOnly([getter = m_getter] { return std::optional<T>(getter()); },
                                                   m_notifier);
    }

    /// A binding to a float over an integer binding: reads convert the integer; writes round half away from
    /// zero and store the result. A write that is not finite or does not fit the integer type is ignored.
    /// It notifies when this one does.
    Binding<float> asFloat() const requires Integer<T> {
        return Binding<float>([getter = m_getter] { return static_cast<float>(getter()); },
                              [setter = m_setter](const float& value) {
                                  const double rounded = std::round(static_cast<double>(value));
                                  if (const auto whole = detail::wholeAs<T>(rounded))
                                      setter(*whole);
                              },
                              m_notifier);
    }

    const Notifier& notifier() const { return m_notifier; }

private:
    Getter m_getter;
    Setter m_setter;
    Notifier m_notifier;
};

/// The negation: reads give the opposite of the source's value; writes store the opposite of what is
/// written. It notifies when the source does.
inline Binding<bool> operator!(const Binding<bool>& source) {
    return Binding<bool>([source] { return !source.get(); },
                         [source](const bool& value) { source.set(!value); }, source.notifier());
}

namespace detail {

template <class T>
const typename Binding<T>::Notifier* notifierOf(const Binding<T>& binding) {
    return binding.notifies() ? &binding.notifier() : nullptr;
}
template <class T>
const typename Binding<T>::Notifier* notifierOf(const std::optional<Binding<T>>& binding) {
    return binding && binding->notifies() ? &binding->notifier() : nullptr;
}

} // namespace detail

/// Follows every binding of `bindings` that notifies (absent optional bindings are skipped): `onChange` runs
/// on `receiver`'s thread while the receiver lives, on a later turn of its loop, once for all the changes
/// of any of them made since the last call. Inactive when none of them notifies.
template <class... Bindings>
[[nodiscard]] Subscription observeBindings(QObject* receiver, std::function<void()> onChange,
                                           const Bindings&... bindings) {
    auto relay = std::make_shared<detail::ReceiverRelay>(receiver, std::move(onChange));
    auto connections = std::make_shared<SubscriptionBag>();
    const auto connect = [&](const auto* notifier) {
        if (notifier)
            connections->push_back((*notifier)([relay] { relay->changed(); }));
    };
    (connect(detail::notifierOf(bindings)), ...);
    if (connections->empty())
        return {};
    return Subscription([relay, connections] {
        relay->detach();
        connections->clear();
    });
}

template <class T>
Subscription Binding<T>::observe(QObject* receiver, std::function<void()> onChange) const {
    return observeBindings(receiver, std::move(onChange), *this);
}

} // namespace forgekit
