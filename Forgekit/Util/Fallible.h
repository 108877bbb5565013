#pragma once

// The value of an operation that can fail, or why it failed: the one shape for an operation that gives a
// value and whose caller shows or logs the reason (a text by default). An operation without a value gives
// `std::optional<Why>` instead: none when it succeeded.

#include <QString>
#include <utility>
#include <variant>

namespace forgekit {

/// Why an operation failed, as it is returned: `return Failed{QStringLiteral("...")};`.
template <class Why = QString>
struct Failed {
    Why why;
};
// Spelled out for compilers that deduce no template arguments of an aggregate (clang before 17).
template <class Why>
Failed(Why) -> Failed<Why>;

template <class T, class Why = QString>
class Fallible {
public:
    Fallible(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Fallible(Failed<Why> failed)
        : m_state(std::in_place_index<1>, std::move(failed.why)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    /// The value; only when there is one.
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }

    /// Why there is no value; only when there is none.
    const Why& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, Why> m_state;
};

} // namespace forgekit
