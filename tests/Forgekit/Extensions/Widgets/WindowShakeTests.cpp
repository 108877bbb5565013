/*
 * Tests a shake animation that moves a window sideways and back. The swing is a fraction of the
 * window's width and the time is in seconds. The animation is made as a child of the window,
 * starts at once and is gone once it ends. A new shake during a running one stops the old one and
 * swings around the position from before the first shake. A null window gives no animation, and
 * values that are not numbers or are out of range are clamped.
 */
#include "Forgekit/Extensions/Widgets/WindowShake.h"
#include "TestSupport.h"

#include <QPropertyAnimation>
#include <QWidget>
#include <gtest/gtest.h>

using forgekit::shake;

TEST(WindowShake, SwingsThreeTimesLeftFirstAndEndsAtTheOrigin) {
    QWidget window;
    window.setGeometry(100, 50, 400, 300);
    window.show();
    const QPoint origin = window.pos();

    QPropertyAnimation* animation = shake(&window, 0.05, 0.7);
    ASSERT_NE(animation, nullptr);
    // The duration is given in seconds and kept in milliseconds: 0.7 s gives 700.
    EXPECT_EQ(animation->duration(), 700);
    EXPECT_EQ(animation->propertyName(), QByteArray("pos"));
    const auto frames = animation->keyValues();
    ASSERT_EQ(frames.size(), 8);
    // The swing is 0.05 of the 400-pixel width, so 20 pixels, spread over eight evenly spaced
    // frames.
    const int xs[] = {0, -20, 20, -20, 20, -20, 20, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(frames[i].first, i / 7.0);
        EXPECT_EQ(frames[i].second.toPoint(), origin + QPoint(xs[i], 0)) << i;
    }
    animation->stop();
}

TEST(WindowShake, AShakeDuringAShakeSwingsAroundTheOriginalPosition) {
    QWidget window;
    window.setGeometry(100, 50, 400, 300);
    window.show();
    const QPoint origin = window.pos();

    shake(&window, 0.1, 10);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.pos() != origin; }));
    shake(&window, 0.1, 10);
    QPropertyAnimation* last = shake(&window, 0.1, 0.05);
    // This third shake started while two others ran, yet its first frame is still the first
    // shake's origin, not the window's displaced position.
    EXPECT_EQ(last->keyValueAt(0).toPoint(), origin);
    int running = 0;
    for (auto* a : window.findChildren<QPropertyAnimation*>())
        running += a->state() == QAbstractAnimation::Running;
    EXPECT_EQ(running, 1);
    // The animations delete themselves on finishing, so waiting for no child animation means the
    // 0.05 s shake has ended.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.findChildren<QPropertyAnimation*>().isEmpty(); }));
    EXPECT_EQ(window.pos(), origin);
}

TEST(WindowShake, ExtremeArgumentsDoNoHarm) {
    QWidget window;
    window.setGeometry(10, 10, 400, 300);
    EXPECT_EQ(shake(nullptr, 0.05, 1), nullptr);
    auto* a = shake(&window, std::nan(""), std::numeric_limits<double>::infinity());
    // A swing that is not a number moves nothing, and an infinite time gives a zero duration.
    EXPECT_EQ(a->keyValueAt(1.0 / 7).toPoint(), window.pos());
    EXPECT_EQ(a->duration(), 0);
    auto* b = shake(&window, 1e300, -5);
    // A swing of 1e300 of the width is clamped to a million pixels.
    EXPECT_EQ(b->keyValueAt(1.0 / 7).toPoint().x(), window.pos().x() - 1000000);
}
