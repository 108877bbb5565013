#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <ranges>
#include <vector>

// Sorting and extremes by the value at a key path: a member pointer such as &Item::name, or any projection
// std::invoke accepts. Booleans order false before true, as C++ already does.

namespace forgekit {

enum class BackportSortOrder {
    forward, ///< ascending: the smaller key first
    reverse, ///< descending
};

/// A sorted copy. Elements with equal keys keep their input order.
template <std::ranges::range R, class KeyPath>
std::vector<std::ranges::range_value_t<R>> sortedBy(const R& sequence, KeyPath keyPath,
                                                    BackportSortOrder order = BackportSortOrder::forward) {
    std::vector<std::ranges::range_value_t<R>> result(std::ranges::begin(sequence),
                                                      std::ranges::end(sequence));
    std::ranges::stable_sort(result, [&](const auto& a, const auto& b) {
        return order == BackportSortOrder::forward ? std::invoke(keyPath, a) < std::invoke(keyPath, b)
                                                   : std::invoke(keyPath, b) < std::invoke(keyPath, a);
    });
    return result;
}

/// The element with the largest key; of equal largest keys the earliest. None for an empty sequence.
template <std::ranges::range R, class KeyPath>
std::optional<std::ranges::range_value_t<R>> maxBy(const R& sequence, KeyPath keyPath) {
    std::optional<std::ranges::range_value_t<R>> best;
    for (const auto& e : sequence) {
        if (!best || std::invoke(keyPath, *best) < std::invoke(keyPath, e))
            best = e;
    }
    return best;
}

/// The element with the smallest key; of equal smallest keys the earliest. None for an empty sequence.
template <std::ranges::range R, class KeyPath>
std::optional<std::ranges::range_value_t<R>> minBy(const R& sequence, KeyPath keyPath) {
    std::optional<std::ranges::range_value_t<R>> best;
    for (const auto& e : sequence) {
        if (!best || std::invoke(keyPath, e) < std::invoke(keyPath, *best))
            best = e;
    }
    return best;
}

} // namespace forgekit
