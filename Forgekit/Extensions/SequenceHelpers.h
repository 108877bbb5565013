#pragma once

#include "Forgekit/Extensions/Collections.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <unordered_set>
#include <vector>

// Value-style helpers over lists: every operation returns a new value and leaves its input alone. Sequences
// give lists (std::vector); sets (SetLike) give sets of their own type. Positions are offsets from 0 in
// iteration order; the position forms carry "At" in their names, so that a list of integers can still be
// searched by element.

namespace forgekit {

/// A range that is neither a set nor a dictionary: its element operations give lists.
template <class R>
concept Sequence = std::ranges::range<R> && !SetLike<R> && !requires {
    typename R::mapped_type;
};

template <class R>
using ElementOf = std::ranges::range_value_t<R>;

namespace detail {
/// The identifier of an identifiable element: an `id` member, an `id()` function, or either through a
/// pointer.
template <class E>
decltype(auto) identifierOf(const E& element) {
    if constexpr (requires { element.id(); })
        return element.id();
    else if constexpr (requires { element.id; })
        return (element.id);
    else
        return identifierOf(*element);
}

template <class Container, class E>
bool containsElement(const Container& container, const E& element) {
    if constexpr (SetLike<Container>)
        return container.contains(element);
    else
        return std::ranges::find(container, element) != std::ranges::end(container);
}
} // namespace detail

// Adding, removing, replacing.

template <Sequence R, class E>
requires std::convertible_to<const E&, ElementOf<R>> std::vector<ElementOf<R>> appending(const R& sequence,
                                                                                         const E& element) {
    auto result = array(sequence);
    result.push_back(element);
    return result;
}

template <Sequence R, std::ranges::range L>
requires std::same_as<ElementOf<L>, ElementOf<R>> std::vector<ElementOf<R>> appending(const R& sequence,
                                                                                      const L& list) {
    auto result = array(sequence);
    result.insert(result.end(), std::ranges::begin(list), std::ranges::end(list));
    return result;
}

/// The elements not equal to `element`.
template <Sequence R, class E>
requires std::equality_comparable_with<ElementOf<R>, E> std::vector<ElementOf<R>> removing(const R& sequence,
                                                                                           const E& element) {
    std::vector<ElementOf<R>> result;
    for (const auto& e : sequence) {
        if (!(e == element))
            result.push_back(e);
    }
    return result;
}

/// The elements that `others` (a set, looked up by hash, or a list, searched linearly) does not contain.
template <Sequence R, std::ranges::range O>
requires std::same_as<ElementOf<O>, ElementOf<R>> std::vector<ElementOf<R>> removing(const R& sequence,
                                                                                     const O& others) {
    std::vector<ElementOf<R>> result;
    for (const auto& e : sequence) {
        if (!detail::containsElement(others, e))
            result.push_back(e);
    }
    return result;
}

template <SetLike S>
S removing(S set, const ElementOf<S>& element) {
    if constexpr (requires { set.remove(element); })
        set.remove(element);
    else
        set.erase(element);
    return set;
}

/// The set difference.
template <SetLike S>
S removing(const S& set, const S& others) {
    S result;
    for (const auto& member : set) {
        if (!others.contains(member))
            result.insert(member);
    }
    return result;
}

template <SetLike S>
S adding(S set, const ElementOf<S>& element) {
    set.insert(element);
    return set;
}

/// The elements whose `id` differs from `id`.
template <Sequence R, class Id>
std::vector<ElementOf<R>> withoutID(const R& sequence, const Id& id) {
    std::vector<ElementOf<R>> result;
    for (const auto& e : sequence) {
        if (!(detail::identifierOf(e) == id))
            result.push_back(e);
    }
    return result;
}

template <SetLike S, class Id>
S withoutID(const S& set, const Id& id) {
    S result;
    for (const auto& member : set) {
        if (!(detail::identifierOf(member) == id))
            result.insert(member);
    }
    return result;
}

/// Every element equal to `element` replaced by `replacement`.
template <Sequence R, class E>
requires std::equality_comparable_with<ElementOf<R>, E> std::vector<ElementOf<R>>
replacing(const R& sequence, const E& element, const ElementOf<R>& replacement) {
    std::vector<ElementOf<R>> result;
    for (const auto& e : sequence)
        result.push_back(e == element ? replacement : e);
    return result;
}

/// The element at `position` replaced; an unchanged list when the position is outside.
template <std::ranges::range C, std::integral I>
std::vector<ElementOf<C>> replacingAt(const C& collection, I position, const ElementOf<C>& replacement) {
    std::vector<ElementOf<C>> result;
    std::size_t offset = 0;
    for (const auto& e : collection)
        result.push_back(std::cmp_equal(offset++, position) ? replacement : e);
    return result;
}

/// The list without the element at `position`; unchanged when the position is outside.
template <std::ranges::range C, std::integral I>
std::vector<ElementOf<C>> removingAt(const C& collection, I position) {
    std::vector<ElementOf<C>> result;
    std::size_t offset = 0;
    for (const auto& e : collection) {
        if (!std::cmp_equal(offset++, position))
            result.push_back(e);
    }
    return result;
}

/// The list without the elements at any of `positions`; positions outside are ignored.
template <std::ranges::range C, std::ranges::range P>
requires std::integral<ElementOf<P>> std::vector<ElementOf<C>> removingAt(const C& collection,
                                                                          const P& positions) {
    std::vector<ElementOf<C>> result;
    std::size_t offset = 0;
    for (const auto& e : collection) {
        const bool drop = std::ranges::any_of(positions, [&](auto p) { return std::cmp_equal(offset, p); });
        if (!drop)
            result.push_back(e);
        ++offset;
    }
    return result;
}

/// The distinct elements. The order is not promised (it is that of first occurrence).
template <std::ranges::range R>
std::vector<ElementOf<R>> uniqued(const R& sequence) {
    std::unordered_set<ElementOf<R>> seen;
    std::vector<ElementOf<R>> result;
    for (const auto& e : sequence) {
        if (seen.insert(e).second)
            result.push_back(e);
    }
    return result;
}

template <std::ranges::range R>
std::unordered_set<ElementOf<R>> asSet(const R& sequence) {
    return std::unordered_set<ElementOf<R>>(std::ranges::begin(sequence), std::ranges::end(sequence));
}

/// All inner elements, in order.
template <std::ranges::range R>
requires std::ranges::range<ElementOf<R>> std::vector<ElementOf<ElementOf<R>>> flattened(const R& sequences) {
    std::vector<ElementOf<ElementOf<R>>> result;
    for (const auto& inner : sequences)
        result.insert(result.end(), std::ranges::begin(inner), std::ranges::end(inner));
    return result;
}

// Lookups and reductions.

/// The sum, starting from the element type's zero.
template <std::ranges::range R>
ElementOf<R> sum(const R& sequence) {
    ElementOf<R> total{};
    for (const auto& e : sequence)
        total = total + e;
    return total;
}

/// The element after the first occurrence of `element`; none when it does not occur or is last.
template <std::ranges::range C, class E>
requires std::equality_comparable_with<ElementOf<C>, E> std::optional<ElementOf<C>>
elementAfter(const C& collection, const E& element) {
    auto it = std::ranges::find(collection, element);
    if (it == std::ranges::end(collection) || ++it == std::ranges::end(collection))
        return std::nullopt;
    return *it;
}

template <std::ranges::range C, class E>
std::optional<ElementOf<C>> elementAfter(const C& collection, const std::optional<E>& element) {
    if (!element)
        return std::nullopt;
    return elementAfter(collection, *element);
}

/// The number of steps from the collection's start to `index`.
template <std::ranges::range C>
std::ptrdiff_t offsetOf(const C& collection, std::ranges::iterator_t<const C> index) {
    return std::distance(std::ranges::begin(collection), index);
}

/// The offset, in user-perceived characters, of the first character of `text` that is exactly `character`
/// (an "e" followed by a combining accent is not an "e"); none when absent.
std::optional<qsizetype> offsetOf(QStringView text, QChar character);
/// The offset, in user-perceived characters, where the first occurrence of `needle` starts (a plain search
/// of the code units, no options); none when absent or when `needle` is empty.
std::optional<qsizetype> offsetOf(QStringView text, const QString& needle);

// Pattern matching: a list or set matches the elements it contains; a regular expression matches a text in
// which it finds a match anywhere (an invalid expression matches nothing).

template <std::ranges::range P, class E>
requires std::equality_comparable_with<ElementOf<P>, E>
bool patternMatches(const P& pattern, const E& value) {
    return detail::containsElement(pattern, value);
}

bool patternMatches(const QRegularExpression& pattern, const QString& value);

} // namespace forgekit
