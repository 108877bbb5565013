/*
 * Tests the indexed view, which pairs each element of a base collection with its position. Over a
 * whole vector the positions run from 0, and over a Slice they keep the base's own start and end.
 * Slice supplies the startIndex, endIndex and indexed access the view takes its positions from.
 * The tests also cover walking in reverse and the bounded stepping of index.
 */
#include "Forgekit/Util/IndexedCollection.h"

#include <QString>
#include <gtest/gtest.h>
#include <ranges>
#include <span>
#include <vector>

using namespace forgekit;

namespace {
/// A piece of a list that keeps the list's positions.
struct Slice {
    // The whole underlying list: from and to are positions in that same list, so position 5 is
    // "f".
    std::span<const QString> list;
    int from = 0;
    int to = 0;

    int startIndex() const { return from; }
    int endIndex() const { return to; }
    // Indexes the full list with the position as given, without subtracting from.
    const QString& operator[](int position) const { return list[static_cast<std::size_t>(position)]; }
};

const std::vector<QString> letters{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                   QStringLiteral("g"), QStringLiteral("h")};
} // namespace

TEST(IndexedCollection, PairsPositionsWithElements) {
    // Compile-time check that the view stays a random-access range, which reverse walking and
    // begin()[5] rely on.
    static_assert(std::ranges::random_access_range<IndexedCollection<std::vector<QString>>>);
    const auto view = indexed(std::views::all(letters));
    std::vector<std::pair<std::ptrdiff_t, QString>> pairs;
    for (const auto& [index, element] : view)
        pairs.emplace_back(index, element);
    ASSERT_EQ(pairs.size(), 8u);
    EXPECT_EQ(pairs.front(), std::make_pair(std::ptrdiff_t(0), QStringLiteral("a")));
    EXPECT_EQ(pairs.back(), std::make_pair(std::ptrdiff_t(7), QStringLiteral("h")));
    EXPECT_EQ(view.count(), 8);
    EXPECT_EQ(std::ranges::distance(view), 8);
    EXPECT_EQ(view[3].element, QStringLiteral("d"));
    EXPECT_EQ(view.begin()[5].index, 5);

    // An empty base gives a view whose begin equals its end.
    const auto empty = indexed(std::vector<int>{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.begin(), empty.end());
}

TEST(IndexedCollection, KeepsTheBasesOwnPositions) {
    const auto view = indexed(Slice{letters, 5, 8});
    EXPECT_EQ(view.startIndex(), 5);
    EXPECT_EQ(view.endIndex(), 8);
    EXPECT_EQ((*view.begin()).index, 5);
    EXPECT_EQ((*view.begin()).element, QStringLiteral("f"));

    // Walking backwards from the end gives the last pair first.
    std::vector<int> backwards;
    for (const auto& pair : std::views::reverse(view))
        backwards.push_back(pair.index);
    EXPECT_EQ(backwards, (std::vector<int>{7, 6, 5}));
    EXPECT_EQ(view[view.indexBefore(view.endIndex())].element, QStringLiteral("h"));
    EXPECT_EQ(view.indexAfter(5), 6);
    // index steps a count of positions from a start. With a limit, it gives nullopt when the step
    // would pass the limit in the walk's direction: 5 + 4 passes 8, and 7 - 3 passes 5.
    EXPECT_EQ(view.index(5, 2), 7);
    EXPECT_EQ(view.index(5, 2, 8), 7);
    EXPECT_EQ(view.index(5, 4, 8), std::nullopt);
    EXPECT_EQ(view.index(7, -3, 5), std::nullopt);
    EXPECT_EQ(view.index(7, 3, 5), 10); // a limit behind the walk does not stop it
}
