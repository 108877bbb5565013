#pragma once

#include <concepts>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Small stateless helpers over any sequence, collection or set (standard or Qt containers). A "key path" is
// any projection std::invoke accepts: a member pointer such as &Item::name, or a callable.

namespace forgekit {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// A set-like container: std::set, std::unordered_set, QSet.
template <class S>
concept SetLike = std::ranges::range<S> && requires(S set, const std::ranges::range_value_t<S>& value) {
    set.insert(value);
    { set.contains(value) } -> std::convertible_to<bool>;
};

template <class C>
bool isNotEmpty(const C& collection) {
    return !std::empty(collection);
}

/// Whether the two sets share at least one member.
template <SetLike S>
bool intersects(const S& a, const S& b) {
    const S& smaller = std::size(a) <= std::size(b) ? a : b;
    const S& larger = &smaller == &a ? b : a;
    for (const auto& member : smaller) {
        if (larger.contains(member))
            return true;
    }
    return false;
}

/// The elements of a set (in its iteration order) or of a slice, as a new list indexed from 0.
template <std::ranges::range R>
std::vector<std::ranges::range_value_t<R>> array(const R& range) {
    return std::vector<std::ranges::range_value_t<R>>(std::ranges::begin(range), std::ranges::end(range));
}

/// The element at `index`, or none when the index is not one of the collection's positions (negative or
/// past the end).
template <std::ranges::sized_range C, std::integral I>
std::optional<std::ranges::range_value_t<C>> safeAt(const C& collection, I index) {
    if (std::cmp_less(index, 0) || !std::cmp_less(index, std::ranges::size(collection)))
        return std::nullopt;
    return *std::next(std::ranges::begin(collection), static_cast<std::ptrdiff_t>(index));
}

/// A dictionary built from the pairs that `transform` gives (elements it maps to none are skipped). Of pairs
/// with the same key the later one wins when `keepingLast` is true, the earliest one otherwise. An exception
/// from `transform` reaches the caller.
template <std::ranges::range R, class F>
auto dictionary(const R& sequence, bool keepingLast, F&& transform) {
    using Pair = typename std::invoke_result_t<F&, std::ranges::range_reference_t<const R>>::value_type;
    using Key = std::remove_cvref_t<typename Pair::first_type>;
    using Value = std::remove_cvref_t<typename Pair::second_type>;
    std::unordered_map<Key, Value> result;
    for (auto&& element : sequence) {
        auto pair = std::invoke(transform, element);
        if (!pair)
            continue;
        if (keepingLast)
            result.insert_or_assign(std::move(pair->first), std::move(pair->second));
        else
            result.try_emplace(std::move(pair->first), std::move(pair->second));
    }
    return result;
}

namespace detail {
template <class T>
struct KeyOf {
    using type = T;
};
template <class T>
struct KeyOf<std::optional<T>> {
    using type = T;
};
} // namespace detail

/// The elements grouped by the key at `keyPath`, each group in sequence order. Elements whose key is in
/// `except`, and, for a key path to an optional key, elements without a key, are left out.
template <
    std::ranges::range R, class KeyPath,
    class Raw = std::remove_cvref_t<std::invoke_result_t<KeyPath&, std::ranges::range_reference_t<const R>>>,
    class Key = typename detail::KeyOf<Raw>::type>
std::unordered_map<Key, std::vector<std::ranges::range_value_t<R>>>
grouped(const R& sequence, KeyPath keyPath,
        const std::type_identity_t<std::optional<std::unordered_set<Key>>>& except = std::nullopt) {
    std::unordered_map<Key, std::vector<std::ranges::range_value_t<R>>> result;
    for (const auto& element : sequence) {
        const Raw raw = std::invoke(keyPath, element);
        const Key* key = nullptr;
        if constexpr (IsOptional<Raw>::value) {
            if (!raw)
                continue;
            key = &*raw;
        } else {
            key = &raw;
        }
        if (except && except->contains(*key))
            continue;
        result[*key].push_back(element);
    }
    return result;
}

/// At most `limit` elements that satisfy `predicate`, in order. The predicate is not called once the limit
/// is reached; a negative limit is never reached.
template <std::ranges::range R, class Predicate>
std::vector<std::ranges::range_value_t<R>> filter(const R& sequence, long long limit, Predicate predicate) {
    std::vector<std::ranges::range_value_t<R>> result;
    for (const auto& element : sequence) {
        if (static_cast<long long>(result.size()) == limit)
            break;
        if (std::invoke(predicate, element))
            result.push_back(element);
    }
    return result;
}

} // namespace forgekit
