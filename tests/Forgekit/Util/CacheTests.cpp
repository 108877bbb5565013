/*
 * Tests the named Cache: its count limit (0 means none), its recursive locks, and lookups that
 * return an optional. Setting nullopt removes an entry, and getOrCreateMemoized runs its create
 * function once per key, exclusively if asked, and never stores a thrown failure. Least recently
 * used entries are evicted past the limit, with optional logging to standard output. The memoizer
 * tests store results in a process-wide cache keyed by subject and key path: values compare by
 * equality and pointers by address. An entry of the wrong type is ignored, and with no cache
 * nothing is stored.
 */
#include "Forgekit/Util/Cache.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace forgekit;

namespace {

struct Point {
    int x = 0;
    int y = 0;
    int sum() const { return x + y; }
    bool operator==(const Point&) const = default;
};

} // namespace

template <>
struct std::hash<Point> {
    // Combines both fields so that equal points, by the defaulted operator==, always hash alike;
    // collisions are allowed because equality decides.
    std::size_t operator()(const Point& p) const noexcept { return std::hash<int>()(p.x * 31 + p.y); }
};

TEST(Cache, StartsEmptyWithItsLimitsAndRecursiveLocks) {
    Cache<QString, int> cache(QStringLiteral("names"));
    EXPECT_EQ(cache.storage().name(), QStringLiteral("names"));
    EXPECT_EQ(cache.countLimit(), 0);
    EXPECT_EQ(cache.storage().count(), 0);
    EXPECT_EQ((Cache<int, int>(QStringLiteral("limited"), 7).countLimit()), 7);

    // The cache's lock and every box's lock can be taken again by the thread that holds them.
    std::lock_guard outer(cache.lock());
    EXPECT_TRUE(cache.lock().try_lock());
    cache.lock().unlock();
    Cache<QString, int>::Box box(5);
    EXPECT_EQ(box.val(), 5);
    std::lock_guard boxOuter(box.lock());
    EXPECT_TRUE(box.lock().try_lock());
    box.lock().unlock();
}

TEST(Cache, SubscriptReadsWritesAndRemoves) {
    Cache<QString, int> cache(QStringLiteral("c"));
    EXPECT_EQ(cache[QStringLiteral("a")], std::nullopt);
    cache.set(QStringLiteral("a"), 1);
    cache.set(QStringLiteral("a"), 2);
    EXPECT_EQ(cache[QStringLiteral("a")], 2);
    // Setting nullopt removes the entry outright, leaving a count of 0.
    cache.set(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(cache[QStringLiteral("a")], std::nullopt);
    EXPECT_EQ(cache.storage().count(), 0);
    cache.set(QStringLiteral("b"), 3);
    cache.clear();
    EXPECT_EQ(cache[QStringLiteral("b")], std::nullopt);
}

TEST(Cache, GetOrCreateRunsCreateOnceAndNeverKeepsAFailure) {
    // Both modes must behave the same for a single thread.
    for (const bool exclusive : {false, true}) {
        Cache<int, QString> cache(QStringLiteral("c"));
        int runs = 0;
        auto create = [&](int key) {
            ++runs;
            return QString::number(key * 2);
        };
        EXPECT_EQ(cache.getOrCreateMemoized(21, exclusive, create), QStringLiteral("42"));
        EXPECT_EQ(cache.getOrCreateMemoized(21, exclusive, create), QStringLiteral("42"));
        EXPECT_EQ(runs, 1);

        auto failing = [](int) -> QString {
            throw std::runtime_error("no value");
        };
        // The exception reaches the caller and no value is kept, so the next call with a working
        // create computes 10.
        EXPECT_THROW(cache.getOrCreateMemoized(5, exclusive, failing), std::runtime_error);
        // A placeholder may stay behind, but it holds no value.
        EXPECT_EQ(cache[5], std::nullopt);
        EXPECT_EQ(cache.getOrCreateMemoized(5, exclusive, create), QStringLiteral("10"));
        EXPECT_EQ(runs, 2);
    }
}

TEST(Cache, ExclusiveFetchesOfOneKeyNeverCreateAtTheSameTime) {
    Cache<int, int> cache(QStringLiteral("c"));
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    // Counts the creators running at once; the 5 ms sleep widens the window in which a second one
    // could overlap.
    auto create = [&](int) {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        QThread::msleep(5);
        --inside;
        return 1;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { EXPECT_EQ(cache.getOrCreateMemoized(1, true, create), 1); });
    for (auto& thread : threads)
        thread.join();
    // Eight threads asked for key 1, yet no two creators were ever inside at the same time.
    EXPECT_EQ(mostInside.load(), 1);
}

TEST(Cache, EvictsPastTheCountLimitAndCanLogIt) {
    Cache<int, int> cache(QStringLiteral("c"), 2);
    cache.logEvictions();
    cache.set(1, 10);
    cache.set(2, 20);
    // Reading key 1 marks it as recently used, so adding a third key evicts key 2.
    EXPECT_EQ(cache[1], 10); // 2 is now the least recently used
    testing::internal::CaptureStdout();
    cache.set(3, 30);
    // The logged line names the evicted value, 20, and the cache's type.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "evicting 20 from forgekit::Cache<int, int>\n");
    EXPECT_EQ(cache[2], std::nullopt);
    EXPECT_EQ(cache[1], 10);
    EXPECT_EQ(cache[3], 30);
    // A limit of 0 turns eviction off, so all three entries stay.
    cache.setCountLimit(0);
    cache.set(4, 40);
    EXPECT_EQ(cache.storage().count(), 3);
}

class MemoizerTest : public ::testing::Test {
protected:
    // The memoization cache is shared by the whole process, so it is cleared around each test to
    // keep results from leaking between them.
    void SetUp() override { sharedMemoizationCache().clear(); }
    void TearDown() override { sharedMemoizationCache().clear(); }
};

TEST_F(MemoizerTest, EqualSubjectsShareValuesPerKeyPath) {
    int runs = 0;
    const KeyPath<Point, int> doubled("doubled", [&](const Point& p) {
        ++runs;
        return p.x * 2;
    });
    const KeyPath<Point, int> tripled("tripled", [&](const Point& p) {
        ++runs;
        return p.x * 3;
    });
    // Equal Point values share an entry per key path: a repeat lookup hits it, while another key
    // path or another value computes, bringing runs from 1 to 3.
    EXPECT_EQ(memoizer(Point{2, 0})[doubled], 4);
    EXPECT_EQ(memoizer(Point{2, 0})[doubled], 4);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(memoizer(Point{2, 0})[tripled], 6);
    EXPECT_EQ(memoizer(Point{3, 0})[doubled], 6);
    EXPECT_EQ(runs, 3);

    // Member key paths, and a key path to a function whose result is remembered.
    EXPECT_EQ((memoizer(Point{1, 2})[KeyPath<Point, int>(&Point::y)]), 2);
    EXPECT_EQ((memoizer(Point{1, 2})[KeyPath<Point, int>(&Point::sum)]), 3);
    int calls = 0;
    const KeyPath<Point, std::function<int()>> later("later", [&](const Point& p) {
        return std::function<int()>([&calls, p] {
            ++calls;
            return p.x + 100;
        });
    });
    // The function's result is kept: the second lookup returns 101 without calling it, so calls
    // stays 1.
    EXPECT_EQ(memoizer(Point{1, 2})[later], 101);
    EXPECT_EQ(memoizer(Point{1, 2})[later], 101);
    EXPECT_EQ(calls, 1);
}

TEST_F(MemoizerTest, ObjectsAreKeptApartByIdentity) {
    Point a{1, 1};
    Point b{1, 1};
    int runs = 0;
    const KeyPath<Point, int> counted("counted", [&](const Point& p) {
        ++runs;
        return p.sum();
    });
    // Through pointers, a and b are equal in value but distinct in address, so each gets its own
    // entry and runs reaches 2.
    EXPECT_EQ(memoizer(&a)[counted], 2);
    EXPECT_EQ(memoizer(&a)[counted], 2);
    EXPECT_EQ(memoizer(&b)[counted], 2);
    EXPECT_EQ(runs, 2);
}

TEST_F(MemoizerTest, AnEntryOfAnotherTypeIsIgnored) {
    const KeyPath<Point, QString> text("text", [](const Point& p) { return QString::number(p.x); });
    // The same key the memoizer would build for Point{7, 0} and `text`.
    const MemoizationCacheKey key{AnyHashable(Point{7, 0}), text.erased()};
    sharedMemoizationCache().set(key, std::any(42));
    // The stored int does not fit the key path's QString type, so the value is computed afresh,
    // and the int entry is left as it was.
    EXPECT_EQ(memoizer(Point{7, 0})[text], QStringLiteral("7"));
    const auto stored = sharedMemoizationCache()[key];
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::any_cast<int>(*stored), 42);

    // Without a cache, values are computed every time.
    Memoizer<Point> uncached(Point{8, 0}, nullptr);
    EXPECT_EQ(uncached[text], QStringLiteral("8"));
    const MemoizationCacheKey uncachedKey{AnyHashable(Point{8, 0}), text.erased()};
    EXPECT_FALSE(sharedMemoizationCache()[uncachedKey]);
}
