#pragma once

#include <QEasingCurve>

namespace forgekit {

/// Named timing curves for animations. Each is one shared curve, made on first use (thread-safe) and never
/// changed; reading a preset twice gives the same object. Apart from `linear`, each is a cubic Bézier curve
/// from (0, 0) to (1, 1); the Back curves leave the 0...1 range and so overshoot.
struct TimingCurve {
    // The standard named curves (as in CSS).
    static const QEasingCurve& defaultCurve();
    static const QEasingCurve& linear();
    static const QEasingCurve& easeIn();
    static const QEasingCurve& easeOut();
    static const QEasingCurve& easeInEaseOut();

    static const QEasingCurve& easeInSine();
    static const QEasingCurve& easeOutSine();
    static const QEasingCurve& easeInOutSine();
    static const QEasingCurve& easeInQuad();
    static const QEasingCurve& easeOutQuad();
    static const QEasingCurve& easeInOutQuad();
    static const QEasingCurve& easeInCubic();
    static const QEasingCurve& easeOutCubic();
    static const QEasingCurve& easeInOutCubic();
    static const QEasingCurve& easeInQuart();
    static const QEasingCurve& easeOutQuart();
    static const QEasingCurve& easeInOutQuart();
    static const QEasingCurve& easeInQuint();
    static const QEasingCurve& easeOutQuint();
    static const QEasingCurve& easeInOutQuint();
    static const QEasingCurve& easeInExpo();
    static const QEasingCurve& easeOutExpo();
    static const QEasingCurve& easeInOutExpo();
    static const QEasingCurve& easeInCirc();
    static const QEasingCurve& easeOutCirc();
    static const QEasingCurve& easeInOutCirc();
    static const QEasingCurve& easeInBack();
    static const QEasingCurve& easeOutBack();
    static const QEasingCurve& easeInOutBack();

    /// A cubic Bézier timing curve with control points (x1, y1) and (x2, y2).
    static QEasingCurve bezier(float x1, float y1, float x2, float y2);
};

} // namespace forgekit
