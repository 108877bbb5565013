/*
 * Tests that KeyPath wrappers over Task members build predicates with !, ==, != and isPresent.
 * These predicates work through the local titles helper and through std::ranges::count_if, and
 * they read the member each time they are called. The file also pins which values orElse replaces:
 * absent, empty and zero values are replaced; negative numbers and NaN are not.
 */
#include "Forgekit/Extensions/KeyPathOperators.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <vector>

using namespace forgekit;

namespace {
struct Task {
    QString title;
    bool done = false;
    std::optional<QString> owner;
    int priority = 0;
};

// Returns the titles of the tasks the predicate accepts, in input order, so expected vectors can
// be compared directly.
std::vector<QString> titles(const std::vector<Task>& tasks, const Predicate<Task>& predicate) {
    std::vector<QString> kept;
    for (const Task& task : tasks) {
        if (predicate(task))
            kept.push_back(task.title);
    }
    return kept;
}
} // namespace

TEST(KeyPathOperators, PredicatesFromKeyPaths) {
    const std::vector<Task> tasks{{QStringLiteral("a"), true, QStringLiteral("ann"), 1},
                                  {QStringLiteral("b"), false, QString(), 2},
                                  {QStringLiteral("c"), false, std::nullopt, 1}};
    // Task "b" has an empty but present owner, which separates isPresent from emptiness in the
    // next check.
    EXPECT_EQ(titles(tasks, !KeyPath(&Task::done)),
              (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    // An empty text is present.
    EXPECT_EQ(titles(tasks, isPresent(KeyPath(&Task::owner))),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(titles(tasks, KeyPath(&Task::priority) == 1),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(titles(tasks, KeyPath(&Task::priority) != 1), (std::vector<QString>{QStringLiteral("b")}));
    // A KeyPath comparison also works as an ordinary callable, here for std::ranges::count_if.
    EXPECT_EQ(std::ranges::count_if(tasks, KeyPath(&Task::title) == QStringLiteral("c")), 1);
}

TEST(KeyPathOperators, PredicatesReadTheRootWhenApplied) {
    Task task{QStringLiteral("t"), false, std::nullopt, 0};
    const auto notDone = !KeyPath(&Task::done);
    const auto urgent = KeyPath(&Task::priority) == 9;
    EXPECT_TRUE(notDone(task));
    EXPECT_FALSE(urgent(task));
    // Changing fields after the predicates are built changes their results, so they hold no copy
    // of earlier values.
    task.done = true;
    task.priority = 9;
    EXPECT_FALSE(notDone(task));
    EXPECT_TRUE(urgent(task));
}

// The fallback is taken when a value is absent, when a string or container is empty, and when a
// number is zero.
TEST(KeyPathOperators, OrElseFallsBackOnAbsentEmptyOrZero) {
    const QString x = QStringLiteral("x");
    EXPECT_EQ(orElse(std::optional<QString>(QString()), x), x);
    EXPECT_EQ(orElse(std::optional<QString>(QStringLiteral("a")), x), QStringLiteral("a"));
    EXPECT_EQ(orElse(std::optional<QString>(), x), x);

    const std::map<QString, int> fallback{{x, 1}};
    // An empty map counts as empty, but a vector holding 7 does not.
    EXPECT_EQ(orElse(std::optional<std::map<QString, int>>(std::map<QString, int>{}), fallback), fallback);
    EXPECT_EQ(orElse(std::optional<std::vector<int>>(std::vector<int>{7}), std::vector<int>{1}),
              std::vector<int>{7});

    EXPECT_EQ(orElse(0, 5), 5);
    // -1 is nonzero, so it is kept.
    EXPECT_EQ(orElse(-1, 5), -1);
    EXPECT_EQ(orElse(std::optional<long>(), 5L), 5L);
    EXPECT_EQ(orElse(std::optional<unsigned>(0u), 3u), 3u);

    // -0.0 counts as zero and is replaced, but NaN is not zero and passes through.
    EXPECT_DOUBLE_EQ(orElse(-0.0, 1.5), 1.5);
    EXPECT_TRUE(std::isnan(orElse(std::nan(""), 1.5)));
    EXPECT_FLOAT_EQ(orElse(std::optional<float>(-0.0f), 2.5f), 2.5f);
    EXPECT_TRUE(std::isnan(orElse(std::optional<double>(std::nan("")), 1.5)));

    // When the fallback is itself an empty optional, a zero value yields nullopt, not 0.
    EXPECT_EQ(orElse(std::optional<std::int32_t>(0), std::optional<std::int32_t>()), std::nullopt);
    EXPECT_EQ(orElse(std::optional<std::int32_t>(), std::optional<std::int32_t>(4)), 4);
    EXPECT_EQ(orElse(std::optional<std::int32_t>(-2), std::optional<std::int32_t>(4)), -2);
}
