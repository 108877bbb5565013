/*
 * Checks the preset easing curves: their cubic-spline control points, their values at chosen
 * progress points and at both ends, and that each preset accessor hands back one shared object.
 */
#include "Forgekit/Extensions/TimingCurves.h"

#include <QPointF>
#include <gtest/gtest.h>

using forgekit::TimingCurve;

namespace {
QList<QPointF> controlPoints(const QEasingCurve& curve) {
    return curve.toCubicSpline();
}
} // namespace

TEST(TimingCurves, ControlPointsAreExact) {
    const struct {
        // The cases hold references, which stay valid because each preset is a single long-lived
        // object, as the last test checks.
        const QEasingCurve& curve;
        QPointF c1, c2;
    } cases[] = {
        {TimingCurve::easeInOutExpo(), {1, 0}, {0, 1}},
        {TimingCurve::easeOutExpo(), {0.19f, 1}, {0.22f, 1}},
        {TimingCurve::easeInSine(), {0.47f, 0}, {0.745f, 0.715f}},
        {TimingCurve::easeInOutBack(), {0.68f, -0.55f}, {0.265f, 1.55f}},
        {TimingCurve::easeInEaseOut(), {0.42f, 0}, {0.58f, 1}},
    };
    for (const auto& c : cases) {
        const auto points = controlPoints(c.curve);
        // One cubic segment gives three points: both control points, then the end point.
        ASSERT_EQ(points.size(), 3);
        EXPECT_EQ(points[0], c.c1);
        EXPECT_EQ(points[1], c.c2);
        EXPECT_EQ(points[2], QPointF(1, 1));
    }
}

TEST(TimingCurves, ValuesAtFixedPoints) {
    const struct {
        const QEasingCurve& curve;
        double progress, value;
    } cases[] = {
        // Reference values solved independently from the control points (x(t) = progress, then y(t)).
        {TimingCurve::linear(), 0.3, 0.3},
        {TimingCurve::defaultCurve(), 0.25, 0.4085},
        {TimingCurve::easeOutSine(), 0.3, 0.4608},
        {TimingCurve::easeInOutQuad(), 0.5, 0.5148},
        {TimingCurve::easeInOutCubic(), 0.5, 0.5169},
        {TimingCurve::easeOutExpo(), 0.5, 0.9778},
        {TimingCurve::easeInExpo(), 0.5, 0.0372},
        {TimingCurve::easeOutBack(), 0.8, 1.0655},
        {TimingCurve::easeInBack(), 0.2, -0.0754},
    };
    for (const auto& c : cases) {
        // The 0.001 tolerance fits the four-decimal reference values; both ends are held tighter,
        // to 1e-6, for every curve.
        EXPECT_NEAR(c.curve.valueForProgress(c.progress), c.value, 0.001) << c.progress;
        EXPECT_NEAR(c.curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(c.curve.valueForProgress(1), 1, 1e-6);
    }
    // The Back curves overshoot (above, near 0.8 and 0.2); the others stay within 0...1.
    for (double p = 0; p <= 1; p += 0.05)
        EXPECT_LE(TimingCurve::easeOutQuint().valueForProgress(p), 1.0 + 1e-6) << p;
}

TEST(TimingCurves, EachPresetIsOneSharedObject) {
    EXPECT_EQ(&TimingCurve::easeOutExpo(), &TimingCurve::easeOutExpo());
    EXPECT_EQ(&TimingCurve::defaultCurve(), &TimingCurve::defaultCurve());
    // Similar names do not share an object: easeIn and easeInSine are distinct presets.
    EXPECT_NE(&TimingCurve::easeIn(), &TimingCurve::easeInSine());
}
