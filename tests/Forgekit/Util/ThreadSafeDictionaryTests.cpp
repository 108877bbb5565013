#include "Forgekit/Util/ThreadSafeDictionary.h"

#include <QHash>
#include <QString>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace forgekit;

TEST(ThreadSafeDictionary, ReadsWritesAndRemovals) {
    ThreadSafeDictionary<QString, int> dictionary({{QStringLiteral("a"), 1}});
    EXPECT_EQ(dictionary[QStringLiteral("a")], 1);
    EXPECT_EQ(dictionary[QStringLiteral("never")], std::nullopt);

    dictionary.set(QStringLiteral("b"), 2);
    EXPECT_EQ(dictionary.value(QStringLiteral("b")), 2);
    const auto before = dictionary.snapshot();
    dictionary.set(QStringLiteral("b"), std::nullopt);
    EXPECT_EQ(dictionary[QStringLiteral("b")], std::nullopt);
    EXPECT_FALSE(dictionary.snapshot().contains(QStringLiteral("b")));
    EXPECT_EQ(before.at(QStringLiteral("b")), 2);

    dictionary.set(QStringLiteral("c"), 3);
    dictionary.removeValue(QStringLiteral("a"));
    EXPECT_EQ(dictionary.count(), 1u);
    dictionary.removeAll();
    EXPECT_TRUE(dictionary.isEmpty());
    EXPECT_EQ(dictionary[QStringLiteral("c")], std::nullopt);
}

TEST(ThreadSafeDictionary, InPlaceChangesAreOneStep) {
    ThreadSafeDictionary<int, std::vector<int>> dictionary;
    dictionary.modify(1, [](auto& list) {
        EXPECT_FALSE(list.has_value());
        list = std::vector<int>{1};
    });
    dictionary.modify(1, [](auto& list) { list->push_back(2); });
    EXPECT_EQ(dictionary[1], (std::vector<int>{1, 2}));
    dictionary.modify(1, [](auto& list) { list.reset(); });
    EXPECT_TRUE(dictionary.isEmpty());

    // Many threads appending to one key lose nothing.
    ThreadSafeDictionary<int, int> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                counter.modify(0, [](auto& value) { value = value.value_or(0) + 1; });
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter[0], 8000);
}

TEST(ThreadSafeDictionary, IteratesASnapshotWhileOthersWrite) {
    ThreadSafeDictionary<int, int> dictionary;
    for (int i = 0; i < 100; ++i)
        dictionary.set(i, i);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 100; !done; ++i) {
            dictionary.set(i % 5000, i);
            dictionary.removeValue((i + 2500) % 5000);
        }
    });
    for (int round = 0; round < 50; ++round) {
        std::size_t seen = 0;
        for (const auto& [key, value] : dictionary) {
            EXPECT_GE(value, key);
            ++seen;
        }
        EXPECT_GT(seen, 0u);
    }
    done = true;
    writer.join();

    ThreadSafeDictionary<int, int> empty;
    EXPECT_EQ(empty.begin(), empty.end());
}
