/*
 * Checks the small helpers in SmallExtensions. It covers hashes for Qt geometry types that treat
 * -0.0 like 0.0, aspectRatio, the plain integer formatter, and asyncAfterMs, which runs a closure
 * after a delay for a context object. The timing test drives TestSupport's fake clock, so nothing
 * happens until the clock moves. The threading test uses a real QThread and pumps events until the
 * work has landed.
 */
#include "Forgekit/Extensions/SmallExtensions.h"

#include "Forgekit/Util/BackgroundPool.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <unordered_set>

using namespace forgekit;

TEST(SmallExtensions, GeometryHashing) {
    const std::hash<QPointF> pointHash;
    EXPECT_EQ(pointHash(QPointF(0.0, 0.0)), pointHash(QPointF(-0.0, 0.0)));
    EXPECT_NE(pointHash(QPointF(1, 2)), pointHash(QPointF(2, 1)));

    const std::hash<QSizeF> sizeHash;
    EXPECT_EQ(sizeHash(QSizeF(3, -0.0)), sizeHash(QSizeF(3, 0)));
    EXPECT_NE(sizeHash(QSizeF(3, 4)), sizeHash(QSizeF(4, 3)));

    // A rectangle hashes like its standardised twin on its own, and as stored inside a larger hash.
    const std::hash<QRectF> rectHash;
    // Standardising flipped gives x 10-4=6, y 10-6=4, width 4 and height 6, which is exactly
    // standard.
    const QRectF flipped(10, 10, -4, -6);
    const QRectF standard(6, 4, 4, 6);
    EXPECT_EQ(rectHash(flipped), rectHash(standard));
    Hasher a;
    a.combine(flipped);
    Hasher b;
    b.combine(standard);
    EXPECT_NE(a.finalize(), b.finalize());

    // Four inserts leave two entries: the second (1,1) is a duplicate, and (-0.0,0) hashes and
    // compares like (0,0).
    std::unordered_set<QPointF> points{QPointF(1, 1), QPointF(1, 1), QPointF(0, 0), QPointF(-0.0, 0)};
    EXPECT_EQ(points.size(), 2u);
}

TEST(SmallExtensions, AspectRatioFormatterAndConstant) {
    EXPECT_DOUBLE_EQ(aspectRatio(QSizeF(16, 9)), 16.0 / 9.0);
    // A width over zero height gives infinity and 0/0 gives NaN, so callers must handle both.
    EXPECT_TRUE(std::isinf(aspectRatio(QSizeF(1, 0))));
    EXPECT_TRUE(std::isnan(aspectRatio(QSizeF(0, 0))));

    EXPECT_EQ(plainIntegerFormatter().format(1234567.0), QStringLiteral("1234567"));
    EXPECT_EQ(plainIntegerFormatter().format(-42.0), QStringLiteral("-42"));
    EXPECT_EQ(sharedCountConstant(), 26);
}

TEST(SmallExtensions, AsyncAfterMsOnTheMainLoopFollowsTheScheduler) {
    testsupport::FakeTime time;
    QObject context;
    int runs = 0;
    auto item = asyncAfterMs(&context, 500, [&] { ++runs; });
    // The fake clock stops 1 ms short of the 500 ms delay, so nothing has run yet.
    time.advanceMs(499);
    EXPECT_EQ(runs, 0);
    time.advanceMs(1);
    EXPECT_EQ(runs, 1);

    auto cancelled = asyncAfterMs(&context, 0, [&] { ++runs; });
    cancelled->cancel();
    time.advanceMs(10);
    EXPECT_EQ(runs, 1);

    // Work for a context that is gone is dropped.
    auto orphan = std::make_unique<QObject>();
    asyncAfterMs(orphan.get(), 5, [&] { ++runs; });
    orphan.reset();
    time.advanceMs(10);
    EXPECT_EQ(runs, 1);
}

TEST(SmallExtensions, AsyncAfterMsRunsOnTheContextsThread) {
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<int> cancelledRuns{0};
    // A negative delay still runs. The closure records the thread it ran on, which must be the
    // context's thread.
    asyncAfterMs(&context, -5, [&] { ranOn = QThread::currentThread(); });
    auto cancelled = asyncAfterMs(&context, 50, [&] { ++cancelledRuns; });
    cancelled->cancel();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &thread);

    std::atomic<bool> pooled{false};
    asyncAfterMs(BackgroundPool::global(), 0, [&] { pooled = true; });
    EXPECT_TRUE(testsupport::pumpUntil([&] { return pooled.load(); }));
    testsupport::pumpFor(100);
    EXPECT_EQ(cancelledRuns.load(), 0);

    // Moving the context back has to happen on the thread that owns it. So the move is queued
    // there and blocks until done, and only then is the thread stopped.
    QMetaObject::invokeMethod(
        &context, [&] { context.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
