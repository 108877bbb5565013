#pragma once

#include "Forgekit/Util/KeyPath.h"

#include <QString>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

// Predicates made from key paths, and `orElse`, which falls back to a second value when the first is absent,
// empty or zero. A predicate holds its key path (and value) and reads the root at every call, never earlier:
//
//     std::ranges::copy_if(tasks, out, !KeyPath(&Task::done));        // the tasks not done
//     std::ranges::count_if(tasks, KeyPath(&Task::owner) == me);
//     orElse(nickname, fullName);                                      // nickname unless absent or empty

namespace forgekit {

template <class Root>
using Predicate = std::function<bool(const Root&)>;

/// Holds when the Boolean at the key path is false.
template <class Root>
Predicate<Root> operator!(const KeyPath<Root, bool>& keyPath) {
    return [keyPath](const Root& root) {
        return !keyPath(root);
    };
}

/// Holds when the optional value at the key path is present (an empty text counts as present).
template <class Root, class Value>
Predicate<Root> isPresent(const KeyPath<Root, std::optional<Value>>& keyPath) {
    return [keyPath](const Root& root) {
        return keyPath(root).has_value();
    };
}

/// Holds when the value at the key path equals `value`.
template <class Root, class Value>
requires std::equality_comparable<Value> Predicate<Root>
operator==(const KeyPath<Root, Value>& keyPath, const std::type_identity_t<Value>& value) {
    return [keyPath, value](const Root& root) {
        return keyPath(root) == value;
    };
}

/// Holds when the value at the key path differs from `value`.
template <class Root, class Value>
requires std::equality_comparable<Value> Predicate<Root>
operator!=(const KeyPath<Root, Value>& keyPath, const std::type_identity_t<Value>& value) {
    return [keyPath, value](const Root& root) {
        return !(keyPath(root) == value);
    };
}

namespace detail {
/// What `orElse` passes over: zero for numbers (0 and -0 alike; not-a-number is kept), emptiness for texts,
/// dictionaries and other collections.
template <class T>
bool isFallbackEmpty(const T& value) {
    if constexpr (std::is_arithmetic_v<T>)
        return value == T{0};
    else if constexpr (requires { value.isEmpty(); })
        return value.isEmpty();
    else
        return value.empty();
}

template <class T>
concept FallbackValue = std::is_arithmetic_v<T> || requires(const T& value) {
    value.isEmpty();
} || requires(const T& value) {
    value.empty();
};
} // namespace detail

/// `left` when it is present and neither empty nor zero, else `right`. Both sides are evaluated first.
template <detail::FallbackValue T>
T orElse(const std::optional<T>& left, const T& right) {
    return left && !detail::isFallbackEmpty(*left) ? *left : right;
}

/// `left` unless it is zero, else `right`.
template <class T>
requires std::is_arithmetic_v<T> T orElse(T left, std::type_identity_t<T> right) {
    return detail::isFallbackEmpty(left) ? right : left;
}

/// `left` when it is present and not zero, else `right`, which may itself be absent.
inline std::optional<std::int32_t> orElse(const std::optional<std::int32_t>& left,
                                          const std::optional<std::int32_t>& right) {
    return left && *left != 0 ? left : right;
}

} // namespace forgekit
