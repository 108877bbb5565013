#pragma once

#include "Forgekit/Extensions/NumberConversions.h"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace forgekit {

/// A two-way connection to a value that lives elsewhere: reads call the getter, writes call the setter. A
/// view holds a binding to state it shows and changes but does not own. Copies share the same source.
template <class T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    Binding(Getter getter, Setter setter)
        : m_getter(std::move(getter))
        , m_setter(std::move(setter)) {}

    T get() const { return m_getter(); }
    void set(const T& value) const { m_setter(value); }
    T operator()() const { return get(); }

    /// A binding that always reads `value`; writes change nothing.
    static Binding constant(T value) {
        return Binding([value = std::move(value)] { return value; }, [](const T&) {});
    }
    /// A binding whose reads call `getter` and whose writes change nothing.
    static Binding readOnly(Getter getter) {
        return Binding(std::move(getter), [](const T&) {});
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
    /// nothing.
    Binding<std::optional<T>> optional() const {
        return Binding<std::optional<T>>::readOnly(
            [getter = m_getter] { return std::optional<T>(getter()); });
    }

    /// A binding to a float over an integer binding: reads convert the integer; writes round half away from
    /// zero and store the result. A write that is not finite or does not fit the integer type is ignored.
    Binding<float> asFloat() const requires Integer<T> {
        return Binding<float>([getter = m_getter] { return static_cast<float>(getter()); },
                              [setter = m_setter](const float& value) {
                                  const double rounded = std::round(static_cast<double>(value));
                                  if (const auto whole = detail::wholeAs<T>(rounded))
                                      setter(*whole);
                              });
    }

private:
    Getter m_getter;
    Setter m_setter;
};

/// The negation: reads give the opposite of the source's value; writes store the opposite of what is written.
inline Binding<bool> operator!(const Binding<bool>& source) {
    return Binding<bool>([source] { return !source.get(); },
                         [source](const bool& value) { source.set(!value); });
}

} // namespace forgekit
