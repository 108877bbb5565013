/*
 * Drives AnimatedValue: animateTo records the mode and target, then starts a 16 ms precise timer.
 * Each tick either evaluates the easing curve from the time since the start, or integrates a
 * damped spring over the time since the last tick. Both paths finish through setImmediately, which
 * stops the timer and emits the exact target. Animations::setInstant sets a process-wide atomic
 * flag that makes every animateTo jump at once.
 */
#include "Forgekit/ui/Animator.h"

#include "Forgekit/Util/Clock.h"

#include <QPointF>
#include <atomic>
#include <cmath>

namespace forgekit {

namespace {
std::atomic<bool> instantAnimations{false};
constexpr int frameMs = 16;
// A spring is integrated in steps of at most 1 ms, which keeps stiff springs (response 0.15 s) stable.
constexpr double stepSeconds = 0.001;
// A spring settles only when it is closer than this to the target and also slower than restSpeed;
// both must hold.
constexpr double restDistance = 1e-4;
constexpr double restSpeed = 1e-3;
} // namespace

void Animations::setInstant(bool instant) {
    instantAnimations = instant;
}

bool Animations::isInstant() {
    return instantAnimations;
}

AnimatedValue::AnimatedValue(double value, QObject* parent)
    : QObject(parent)
    , m_value(value)
    , m_target(value) {
    // The standard ease-out curve: the cubic Bézier with control points (0, 0) and (0.58, 1), which starts
    // fast and slows down towards its end.
    m_easeOut = QEasingCurve(QEasingCurve::BezierSpline);
    m_easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedValue::tick);
}

void AnimatedValue::setImmediately(double value) {
    m_timer.stop();
    m_velocity = 0;
    m_target = value;
    setValue(value);
}

void AnimatedValue::animateTo(double target, const Spring& spring) {
    if (Animations::isInstant() || spring.response <= 0) {
        setImmediately(target);
        return;
    }
    // Switching from a curve starts the spring from rest, while a spring given a new target
    // mid-way keeps its current velocity.
    if (m_mode != Mode::spring)
        m_velocity = 0;
    m_mode = Mode::spring;
    m_spring = spring;
    m_target = target;
    start();
}

void AnimatedValue::animateTo(double target, double seconds) {
    animateTo(target, seconds, m_easeOut);
}

void AnimatedValue::animateTo(double target, double seconds, const QEasingCurve& curve) {
    if (Animations::isInstant() || !(seconds > 0)) {
        setImmediately(target);
        return;
    }
    m_mode = Mode::curve;
    m_curve = curve;
    // The curve starts from wherever the value is now, so a new target mid-way does not make the
    // value jump.
    m_from = m_value;
    m_target = target;
    m_duration = seconds;
    m_velocity = 0;
    start();
}

void AnimatedValue::start() {
    // Both clocks are reset, so a curve's progress counts from this call; a timer that is already
    // running keeps its phase.
    m_startNs = m_lastNs = Clock::current().monotonicNanoseconds();
    if (!m_timer.isActive())
        m_timer.start();
}

void AnimatedValue::tick() {
    const std::int64_t now = Clock::current().monotonicNanoseconds();
    if (m_mode == Mode::curve) {
        // Progress is elapsed seconds over the duration, e.g. 0.15 s into a 0.3 s curve gives t =
        // 0.5; t reaching 1 lands exactly on the target.
        const double t = std::min(1.0, static_cast<double>(now - m_startNs) / 1e9 / m_duration);
        if (t >= 1.0) {
            setImmediately(m_target);
            return;
        }
        setValue(m_from + (m_target - m_from) * m_curve.valueForProgress(t));
        return;
    }
    // Elapsed time is capped at 0.1 s, so a stalled loop does not integrate one huge jump; a
    // normal 16 ms frame becomes sixteen 1 ms steps.
    double remaining = std::min(0.1, static_cast<double>(now - m_lastNs) / 1e9);
    m_lastNs = now;
    const double k = m_spring.stiffness();
    const double c = m_spring.damping();
    double x = m_value;
    while (remaining > 0) {
        const double dt = std::min(stepSeconds, remaining);
        // Unit mass: the pull toward the target minus damping. Velocity is updated before
        // position, each over dt.
        const double acceleration = -k * (x - m_target) - c * m_velocity;
        m_velocity += acceleration * dt;
        x += m_velocity * dt;
        remaining -= dt;
    }
    if (std::abs(x - m_target) < restDistance && std::abs(m_velocity) < restSpeed) {
        setImmediately(m_target);
        return;
    }
    setValue(x);
}

void AnimatedValue::setValue(double value) {
    m_value = value;
    emit valueChanged(value);
}

} // namespace forgekit
