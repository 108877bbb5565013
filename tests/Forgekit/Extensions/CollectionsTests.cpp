/*
 * Tests the generic helpers of Collections.h on both std and Qt containers: emptiness, overlap,
 * copying a range into a vector, bounded indexing, building a map, grouping by a key path and
 * filtering with a limit. Each test feeds small literal containers and checks the result, along
 * with the edge cases each helper must handle: empty input, indexes out of range or at the
 * extremes of long long, duplicate keys, a transform that throws, and a limit of zero or below.
 */
#include "Forgekit/Extensions/Collections.h"

#include <QList>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <list>
#include <set>
#include <span>
#include <stdexcept>

using namespace forgekit;

// Both std and Qt containers are taken; an empty side never intersects, even with another empty
// side.
TEST(Collections, EmptinessOverlapAndArrays) {
    EXPECT_FALSE(isNotEmpty(std::vector<int>{}));
    EXPECT_TRUE(isNotEmpty(QList<int>{1}));
    EXPECT_TRUE(isNotEmpty(std::set<int>{1}));
    EXPECT_FALSE(isNotEmpty(QSet<int>{}));

    EXPECT_TRUE(intersects(std::set<int>{1, 2, 3}, std::set<int>{3, 4}));
    EXPECT_FALSE(intersects(std::set<int>{1, 2}, std::set<int>{3, 4}));
    EXPECT_FALSE(intersects(QSet<int>{1, 2}, QSet<int>{}));
    EXPECT_FALSE(intersects(std::unordered_set<int>{}, std::unordered_set<int>{}));

    const std::vector<int> numbers{1, 2, 3, 4, 5};
    // array copies a range into a vector in its iteration order: the subspan from index 1 with
    // length 3 gives 2, 3, 4, and a std::set gives its sorted order.
    EXPECT_EQ(array(std::span(numbers).subspan(1, 3)), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(array(std::set<int>{3, 1, 2}), (std::vector<int>{1, 2, 3}));
}

TEST(Collections, SafeAtTakesOnlyValidPositions) {
    const std::vector<QString> three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(safeAt(three, 2), QStringLiteral("c"));
    // 0u checks that an unsigned index is taken as well as a signed one.
    EXPECT_EQ(safeAt(three, 0u), QStringLiteral("a"));
    // Past the end, negative, and both extremes of long long give no value; min and max check that
    // the bounds test does not overflow when comparing with the size.
    for (long long index :
         {3LL, -1LL, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()})
        EXPECT_EQ(safeAt(three, index), std::nullopt) << index;
    // A std::list has no random access, yet position 1 still gives its second element.
    EXPECT_EQ(safeAt(std::list<int>{7, 8}, 1), 8);
    EXPECT_EQ(safeAt(std::vector<int>{}, 0), std::nullopt);
}

TEST(Collections, DictionaryKeepsFirstOrLastOfDuplicateKeys) {
    const std::vector<std::pair<QString, int>> pairs{{QStringLiteral("a"), 1},
                                                     {QStringLiteral("b"), 2},
                                                     {QStringLiteral("skip"), 0},
                                                     {QStringLiteral("a"), 3}};
    const auto transform = [](const std::pair<QString, int>& p) -> std::optional<std::pair<QString, int>> {
        if (p.first == QLatin1String("skip"))
            return std::nullopt;
        return p;
    };
    // With true the later "a" (3) replaces the earlier one (1); with false the first is kept. The
    // transform drops "skip", so two keys are left.
    const auto last = dictionary(pairs, true, transform);
    const auto first = dictionary(pairs, false, transform);
    EXPECT_EQ(last.size(), 2u);
    EXPECT_EQ(last.at(QStringLiteral("a")), 3);
    EXPECT_EQ(first.at(QStringLiteral("a")), 1);
    EXPECT_EQ(first.at(QStringLiteral("b")), 2);
    EXPECT_FALSE(first.contains(QStringLiteral("skip")));

    const auto failing = [](int) -> std::optional<std::pair<int, int>> {
        throw std::runtime_error("no");
    };
    // An exception from the transform passes out of dictionary.
    EXPECT_THROW(dictionary(std::vector<int>{1}, true, failing), std::runtime_error);
}

namespace {
// Word gives grouped a member function (first) and an optional data member (length) to use as key
// paths.
struct Word {
    QString text;
    QChar first() const { return text.at(0); }
    std::optional<int> length;
};
} // namespace

TEST(Collections, GroupedByKeyPathKeepsOrderAndDropsExcludedAndMissingKeys) {
    const std::vector<Word> words{{QStringLiteral("apple"), 5},    {QStringLiteral("xylo"), 4},
                                  {QStringLiteral("avocado"), {}}, {QStringLiteral("banana"), 6},
                                  {QStringLiteral("axe"), 3},      {QStringLiteral("bee"), 3}};
    // The key 'x' is in the excluded set, so "xylo" is left out; each group keeps the input order.
    const auto byLetter = grouped(words, &Word::first, std::unordered_set<QChar>{QLatin1Char('x')});
    ASSERT_EQ(byLetter.size(), 2u);
    std::vector<QString> as;
    for (const auto& w : byLetter.at(QLatin1Char('a')))
        as.push_back(w.text);
    EXPECT_EQ(as, (std::vector<QString>{QStringLiteral("apple"), QStringLiteral("avocado"),
                                        QStringLiteral("axe")}));
    EXPECT_EQ(byLetter.at(QLatin1Char('b')).size(), 2u);

    const auto byLength = grouped(words, &Word::length); // an optional key: "avocado" has none
    // The lengths 5, 4, 6 and 3 make four groups, and axe and bee share 3.
    EXPECT_EQ(byLength.size(), 4u);
    EXPECT_EQ(byLength.at(3).size(), 2u);
    EXPECT_EQ(grouped(std::vector<Word>{}, &Word::first).size(), 0u);
}

TEST(Collections, FilterWithLimitStopsCallingThePredicate) {
    std::vector<int> seen;
    // The predicate records every number it is called with, so the test can see where filtering
    // stopped.
    const auto even = [&seen](int n) {
        seen.push_back(n);
        return n % 2 == 0;
    };
    const std::vector<int> numbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(filter(numbers, 2, even), (std::vector<int>{2, 4}));
    // With a limit of 2 the second match is 4, and the predicate is never called for 5 to 10.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    seen.clear();
    EXPECT_TRUE(filter(numbers, 0, even).empty());
    EXPECT_TRUE(seen.empty());
    // A limit of -1 sets no bound: all five even numbers from 1 to 10 are kept.
    EXPECT_EQ(filter(numbers, -1, even).size(), 5u);
}
