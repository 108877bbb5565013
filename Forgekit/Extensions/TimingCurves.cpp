/*
 * Builds the named animation timing curves as single-segment cubic Bézier easing curves through
 * bezier. Each curve is held in a function-local static that is created on the first call and
 * returned by reference after that. C++ runs that initialisation once, even when first calls
 * happen at the same time, so all callers share one unchanging QEasingCurve per preset. linear
 * alone uses Qt's built-in linear type.
 */
#include "Forgekit/Extensions/TimingCurves.h"

#include <QPointF>

namespace forgekit {

QEasingCurve TimingCurve::bezier(float x1, float y1, float x2, float y2) {
    // A BezierSpline curve starts at (0, 0). The one segment added here supplies two control
    // points and ends at (1, 1), so x values run along time and y values along progress.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// The named curves have the control points of CSS's "ease", "ease-in", "ease-out" and "ease-in-out".
const QEasingCurve& TimingCurve::defaultCurve() {
    // Returned as a const reference to a static that outlives every caller, so a caller that wants
    // to adjust the curve must copy it first.
    static const QEasingCurve curve = bezier(0.25f, 0.1f, 0.25f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::linear() {
    // Qt's own linear type. bezier(0, 0, 1, 1) would trace the same straight line, since all four
    // of its points lie on y = x.
    static const QEasingCurve curve(QEasingCurve::Linear);
    return curve;
}

const QEasingCurve& TimingCurve::easeIn() {
    static const QEasingCurve curve = bezier(0.42f, 0.0f, 1.0f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOut() {
    static const QEasingCurve curve = bezier(0.0f, 0.0f, 0.58f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInEaseOut() {
    static const QEasingCurve curve = bezier(0.42f, 0.0f, 0.58f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInSine() {
    // Each remaining preset is a pair of control points passed to bezier. Changing one affects
    // only that preset, because each has its own static.
    static const QEasingCurve curve = bezier(0.47f, 0.0f, 0.745f, 0.715f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutSine() {
    static const QEasingCurve curve = bezier(0.39f, 0.575f, 0.565f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutSine() {
    static const QEasingCurve curve = bezier(0.445f, 0.05f, 0.55f, 0.95f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInQuad() {
    static const QEasingCurve curve = bezier(0.55f, 0.085f, 0.68f, 0.53f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutQuad() {
    static const QEasingCurve curve = bezier(0.25f, 0.46f, 0.45f, 0.94f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutQuad() {
    static const QEasingCurve curve = bezier(0.455f, 0.03f, 0.515f, 0.955f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInCubic() {
    static const QEasingCurve curve = bezier(0.55f, 0.055f, 0.675f, 0.19f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutCubic() {
    static const QEasingCurve curve = bezier(0.215f, 0.61f, 0.355f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutCubic() {
    static const QEasingCurve curve = bezier(0.645f, 0.045f, 0.355f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInQuart() {
    static const QEasingCurve curve = bezier(0.895f, 0.03f, 0.685f, 0.22f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutQuart() {
    static const QEasingCurve curve = bezier(0.165f, 0.84f, 0.44f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutQuart() {
    static const QEasingCurve curve = bezier(0.77f, 0.0f, 0.175f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInQuint() {
    static const QEasingCurve curve = bezier(0.755f, 0.05f, 0.855f, 0.06f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutQuint() {
    // Both control points have y at 1, so progress climbs almost to the end early and then holds.
    // easeOutExpo has the same shape.
    static const QEasingCurve curve = bezier(0.23f, 1.0f, 0.32f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutQuint() {
    static const QEasingCurve curve = bezier(0.86f, 0.0f, 0.07f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInExpo() {
    static const QEasingCurve curve = bezier(0.95f, 0.05f, 0.795f, 0.035f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutExpo() {
    static const QEasingCurve curve = bezier(0.19f, 1.0f, 0.22f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutExpo() {
    // The control points sit in opposite corners, (1, 0) and (0, 1), which gives a flat start and
    // end around a very steep middle.
    static const QEasingCurve curve = bezier(1.0f, 0.0f, 0.0f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInCirc() {
    static const QEasingCurve curve = bezier(0.6f, 0.04f, 0.98f, 0.335f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutCirc() {
    static const QEasingCurve curve = bezier(0.075f, 0.82f, 0.165f, 1.0f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutCirc() {
    static const QEasingCurve curve = bezier(0.785f, 0.135f, 0.15f, 0.86f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInBack() {
    // A negative y1 pulls progress below 0 near the start before the curve heads to (1, 1).
    static const QEasingCurve curve = bezier(0.6f, -0.28f, 0.735f, 0.045f);
    return curve;
}

const QEasingCurve& TimingCurve::easeOutBack() {
    // A y2 above 1 carries progress past 1 before it settles back at the end.
    static const QEasingCurve curve = bezier(0.175f, 0.885f, 0.32f, 1.275f);
    return curve;
}

const QEasingCurve& TimingCurve::easeInOutBack() {
    // Both control points leave the 0...1 range, so progress first dips below 0 and later rises
    // above 1.
    static const QEasingCurve curve = bezier(0.68f, -0.55f, 0.265f, 1.55f);
    return curve;
}

} // namespace forgekit
