/*
 * Checks forgekit's sequence helpers, which build new std and Qt containers instead of changing
 * their inputs. The tests cover removal by identifier, sums, element and character lookups,
 * pattern matching and key-path sorting. Item carries an id field and Handle an id() function, so
 * both ways of reaching an identifier are exercised. Handle's std::hash specialisation lets it
 * live in an unordered_set. ids() reduces result lists to their identifiers so orders can be
 * compared.
 */
#include "Forgekit/Extensions/KeyPathSort.h"
#include "Forgekit/Extensions/SequenceHelpers.h"

#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace forgekit;

namespace {
struct Item {
    QString id;
    int size = 0;
    bool on = false;
    // Defaulted equality lets whole Items be compared field by field.
    bool operator==(const Item&) const = default;
};
struct Handle {
    int value;
    // The identifier is value divided by ten: 11 and 12 have id 1, and 25 has id 2.
    int id() const { return value / 10; }
    bool operator==(const Handle&) const = default;
};
} // namespace

template <>
struct std::hash<Handle> {
    // Hashes value, the only field the defaulted == compares, so equal Handles hash alike.
    std::size_t operator()(const Handle& h) const noexcept { return std::hash<int>()(h.value); }
};

namespace {
std::vector<QString> ids(const std::vector<Item>& items) {
    std::vector<QString> result;
    for (const auto& item : items)
        result.push_back(item.id);
    return result;
}
} // namespace

TEST(SequenceHelpers, AddingRemovingAndReplacingGiveNewLists) {
    const std::vector<int> list{1, 2, 3, 2};
    EXPECT_EQ(appending(list, 5), (std::vector<int>{1, 2, 3, 2, 5}));
    EXPECT_EQ(appending(list, std::vector<int>{7, 8}), (std::vector<int>{1, 2, 3, 2, 7, 8}));
    // removing drops every equal element, and given a container it drops any element the container
    // holds. The last check shows the source list is untouched.
    EXPECT_EQ(removing(list, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(removing(list, std::set<int>{1, 3}), (std::vector<int>{2, 2}));
    EXPECT_EQ(removing(list, std::vector<int>{2, 9}), (std::vector<int>{1, 3}));
    EXPECT_EQ(replacing(list, 2, 0), (std::vector<int>{1, 0, 3, 0}));
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 2}));

    // Positions, not elements.
    const std::vector<QString> three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Out-of-range positions, including negative ones, are ignored.
    EXPECT_EQ(removingAt(three, 10), three);
    EXPECT_EQ(removingAt(three, -1), three);
    EXPECT_EQ(removingAt(three, 0), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    // Positions refer to the original list: removing 0 and 2 leaves only b, and 7 is ignored.
    EXPECT_EQ(removingAt(three, std::vector<int>{0, 2, 7}), (std::vector<QString>{QStringLiteral("b")}));
    EXPECT_EQ(replacingAt(three, 1, QStringLiteral("x")),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}));
    EXPECT_EQ(replacingAt(three, 3, QStringLiteral("x")), three);

    const QSet<int> set{1, 2, 3};
    EXPECT_EQ(removing(set, 2), (QSet<int>{1, 3}));
    EXPECT_EQ(removing(set, QSet<int>{1, 9}), (QSet<int>{2, 3}));
    EXPECT_EQ(adding(std::set<int>{1}, 4), (std::set<int>{1, 4}));
    EXPECT_EQ(asSet(list), (std::unordered_set<int>{1, 2, 3}));
    EXPECT_EQ(asSet(uniqued(list)), asSet(list));
    // uniqued drops repeats, so the four elements become three distinct ones.
    EXPECT_EQ(uniqued(list).size(), 3u);
    EXPECT_EQ(flattened(std::vector<std::vector<int>>{{1}, {}, {2, 3}}), (std::vector<int>{1, 2, 3}));
}

TEST(SequenceHelpers, WithoutID) {
    const std::vector<Item> items{{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("a")}};
    // withoutID removes every element whose identifier matches, here both "a" items, and returns
    // the list whole when none matches.
    EXPECT_EQ(ids(withoutID(items, QStringLiteral("zzz"))), ids(items));
    EXPECT_EQ(ids(withoutID(items, QStringLiteral("a"))), (std::vector<QString>{QStringLiteral("b")}));

    // Identifiers through an id() function, and through pointers.
    const std::vector<std::shared_ptr<Handle>> handles{std::make_shared<Handle>(Handle{11}),
                                                       std::make_shared<Handle>(Handle{25})};
    // Through shared_ptr the pointee's id() is used: 11 has id 1 and is removed, leaving 25.
    ASSERT_EQ(withoutID(handles, 1).size(), 1u);
    EXPECT_EQ(withoutID(handles, 1).front()->value, 25);
    EXPECT_EQ(withoutID(std::unordered_set<Handle>{{11}, {12}, {25}}, 1), (std::unordered_set<Handle>{{25}}));
}

TEST(SequenceHelpers, LookupsAndSums) {
    // An empty list sums to 0, and strings concatenate.
    EXPECT_EQ(sum(std::vector<double>{}), 0.0);
    EXPECT_EQ(sum(std::vector<int>{1, 2, 3}), 6);
    EXPECT_EQ(sum(QList<QString>{QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("ab"));

    const std::vector<int> list{1, 2, 3, 2, 5};
    // elementAfter looks at the first match: the first 2 is followed by 3. The last element, a
    // missing one and an empty optional all give nullopt.
    EXPECT_EQ(elementAfter(list, 2), 3);
    EXPECT_EQ(elementAfter(list, 5), std::nullopt);
    EXPECT_EQ(elementAfter(list, 9), std::nullopt);
    EXPECT_EQ(elementAfter(list, std::optional<int>()), std::nullopt);
    EXPECT_EQ(elementAfter(list, std::optional<int>(1)), 2);
    EXPECT_EQ(offsetOf(list, list.begin() + 3), 3);

    // offsetOf on text counts user-perceived characters, not UTF-16 units. c, a, f, e with accent
    // and the space come before the bare e at 5, and the emoji counts once, so "ab" is at 7.
    const QString text = QStringLiteral(u"cafe\u0301 e\U0001F600ab");
    EXPECT_EQ(offsetOf(text, QLatin1Char('e')), 5); // the "e" with a combining accent is not an "e"
    EXPECT_EQ(offsetOf(text, QLatin1Char('z')), std::nullopt);
    EXPECT_EQ(offsetOf(text, QStringLiteral("ab")), 7);
    EXPECT_EQ(offsetOf(text, QStringLiteral("caf")), 0);
    EXPECT_EQ(offsetOf(text, QStringLiteral("abc")), std::nullopt);
    // An empty needle is reported as not found.
    EXPECT_EQ(offsetOf(text, QString()), std::nullopt);
    // Both forms count characters alike, a flag behind an emoji included.
    const QString flagged = QStringLiteral(u"\U0001F600\U0001F1E9\U0001F1EAe");
    EXPECT_EQ(offsetOf(flagged, QLatin1Char('e')), 2);
    EXPECT_EQ(offsetOf(flagged, QStringLiteral("e")), 2);
}

TEST(SequenceHelpers, PatternMatching) {
    // Containers are tested for membership, and regexes for a match anywhere in the text. An
    // invalid pattern matches nothing, not even its own text.
    EXPECT_TRUE(patternMatches(std::vector<int>{1, 2}, 2));
    EXPECT_FALSE(patternMatches(QSet<int>{1, 2}, 3));
    EXPECT_TRUE(
        patternMatches(QRegularExpression(QStringLiteral("b+")), QStringLiteral("abbc"))); // not anchored
    EXPECT_FALSE(patternMatches(QRegularExpression(QStringLiteral("^b")), QStringLiteral("abbc")));
    EXPECT_FALSE(patternMatches(QRegularExpression(QStringLiteral("(")), QStringLiteral("(")));
}

TEST(KeyPathSort, SortsAndFindsExtremesByKey) {
    const std::vector<Item> items{{QStringLiteral("a"), 3, true},
                                  {QStringLiteral("b"), 5, false},
                                  {QStringLiteral("c"), 5, true},
                                  {QStringLiteral("d"), 1, false}};
    // sortedBy is stable: b and c share size 5 and stay in that order in both directions. For
    // bools, false sorts before true.
    EXPECT_EQ(ids(sortedBy(items, &Item::size)),
              (std::vector<QString>{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b"),
                                    QStringLiteral("c")}));
    EXPECT_EQ(ids(sortedBy(items, &Item::size, BackportSortOrder::reverse)),
              (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"),
                                    QStringLiteral("d")}));
    EXPECT_EQ(ids(sortedBy(items, &Item::on)),
              (std::vector<QString>{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"),
                                    QStringLiteral("c")}));
    EXPECT_EQ(ids(sortedBy(items, &Item::on, BackportSortOrder::reverse)),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b"),
                                    QStringLiteral("d")}));

    EXPECT_EQ(maxBy(items, &Item::size)->id, QStringLiteral("b")); // the earliest of equal largest keys
    EXPECT_EQ(minBy(items, &Item::size)->id, QStringLiteral("d"));
    // minBy takes any key function: negating the sizes makes the earliest largest item, b, the
    // minimum.
    EXPECT_EQ(minBy(items, [](const Item& i) { return -i.size; })->id, QStringLiteral("b"));
    // Empty input gives nullopt from both minBy and maxBy.
    EXPECT_EQ(minBy(std::vector<Item>{}, &Item::size), std::nullopt);
    EXPECT_EQ(maxBy(std::vector<Item>{}, &Item::size), std::nullopt);
}
