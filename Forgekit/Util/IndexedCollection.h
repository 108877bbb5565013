#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

namespace forgekit {

/// A collection that keeps the positions of the collection it was cut from: positions run from
/// `startIndex()` to `endIndex()` and `base[position]` reads the element there (a slice that starts at 5
/// has 5 as its first position).
template <class C>
concept CollectionWithOwnIndices = requires(const C& collection) {
    { collection.startIndex() } -> std::integral;
    { collection.endIndex() } -> std::integral;
    collection[collection.startIndex()];
};

/// One element of an IndexedCollection: a position of the base, and the base's element at it.
template <class Index, class Element>
struct IndexedElement {
    Index index;
    Element element;
};

namespace detail {
template <class Base, bool ownIndices = CollectionWithOwnIndices<Base>>
struct IndexedTraits;
template <class Base>
struct IndexedTraits<Base, true> {
    using Index = std::remove_cvref_t<decltype(std::declval<const Base&>().startIndex())>;
    using Reference = decltype(std::declval<const Base&>()[std::declval<Index>()]);
};
template <class Base>
struct IndexedTraits<Base, false> {
    using Index = std::ranges::range_difference_t<const Base>;
    using Reference = std::ranges::range_reference_t<const Base>;
};
} // namespace detail

/// A read-only view of a random-access collection whose elements pair each position with the element there,
/// in the base's own positions rather than a counter from 0: those of `startIndex()` for a collection that
/// keeps its own positions, else 0 to the count. The base is held by value (use std::views::all or a span to
/// view a container without copying it).
template <class Base>
requires CollectionWithOwnIndices<Base> || std::ranges::random_access_range<const Base>
class IndexedCollection {
    static constexpr bool ownIndices = CollectionWithOwnIndices<Base>;

public:
    using Index = typename detail::IndexedTraits<Base>::Index;
    using BaseReference = typename detail::IndexedTraits<Base>::Reference;
    using Element = IndexedElement<Index, BaseReference>;

    explicit IndexedCollection(Base base)
        : m_base(std::move(base)) {}

    const Base& base() const { return m_base; }

    Index startIndex() const {
        if constexpr (ownIndices)
            return m_base.startIndex();
        else
            return Index(0);
    }
    Index endIndex() const {
        if constexpr (ownIndices)
            return m_base.endIndex();
        else
            return static_cast<Index>(std::ranges::distance(m_base));
    }
    Index index(Index position, std::ptrdiff_t offset) const { return static_cast<Index>(position + offset); }
    /// The position `offset` steps from `position`, or none when that passes `limit`.
    std::optional<Index> index(Index position, std::ptrdiff_t offset, Index limit) const {
        const std::ptrdiff_t distance =
            static_cast<std::ptrdiff_t>(limit) - static_cast<std::ptrdiff_t>(position);
        if ((offset > 0 && distance >= 0 && offset > distance) ||
            (offset < 0 && distance <= 0 && offset < distance))
            return std::nullopt;
        return index(position, offset);
    }
    Index indexAfter(Index position) const { return index(position, 1); }
    Index indexBefore(Index position) const { return index(position, -1); }

    /// The pair at `position`.
    Element operator[](Index position) const {
        if constexpr (ownIndices)
            return Element{position, m_base[position]};
        else
            return Element{position, std::ranges::begin(m_base)[position]};
    }

    std::ptrdiff_t count() const {
        return static_cast<std::ptrdiff_t>(endIndex()) - static_cast<std::ptrdiff_t>(startIndex());
    }
    bool isEmpty() const { return count() == 0; }

    class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using reference = Element;

        Iterator() = default;
        Iterator(const IndexedCollection* collection, Index position)
            : m_collection(collection)
            , m_position(position) {}

        Element operator*() const { return (*m_collection)[m_position]; }
        Element operator[](difference_type n) const {
            return (*m_collection)[static_cast<Index>(m_position + n)];
        }

        Iterator& operator++() {
            ++m_position;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_position;
            return before;
        }
        Iterator& operator--() {
            --m_position;
            return *this;
        }
        Iterator operator--(int) {
            Iterator before = *this;
            --m_position;
            return before;
        }
        Iterator& operator+=(difference_type n) {
            m_position = static_cast<Index>(m_position + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            m_position = static_cast<Index>(m_position - n);
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.m_position) - static_cast<difference_type>(b.m_position);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_position == b.m_position; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) {
            return a.m_position <=> b.m_position;
        }

    private:
        const IndexedCollection* m_collection = nullptr;
        Index m_position{};
    };

    Iterator begin() const { return Iterator(this, startIndex()); }
    Iterator end() const { return Iterator(this, endIndex()); }

private:
    Base m_base;
};

/// The pairs (position, element) of `base`.
template <class Base>
IndexedCollection<std::remove_cvref_t<Base>> indexed(Base&& base) {
    return IndexedCollection<std::remove_cvref_t<Base>>(std::forward<Base>(base));
}

} // namespace forgekit
