#pragma once

#include "Forgekit/Extensions/AnimationPresets.h"

#include <QEasingCurve>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace forgekit {

/// The process-wide switch that makes every animation of the kit instant: values jump to their targets.
/// Tests and the gallery turn it on.
class Animations {
public:
    static void setInstant(bool instant);
    static bool isInstant();
};

/// One number that moves to new targets with a spring or an ease-out curve, ticking on the main loop
/// against the program's clock. A new target taken mid-way starts from where the value is (a spring keeps
/// its speed). Main thread.
class AnimatedValue : public QObject {
    Q_OBJECT
public:
    explicit AnimatedValue(double value = 0, QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isAnimating() const { return m_timer.isActive(); }

    /// Jumps to `value` and stops any motion.
    void setImmediately(double value);
    /// Moves to `target` along `spring` (response, damping fraction; unit mass).
    void animateTo(double target, const Spring& spring);
    /// Moves to `target` along an ease-out curve lasting `seconds`.
    void animateTo(double target, double seconds);
    /// Moves to `target` along `curve` lasting `seconds`.
    void animateTo(double target, double seconds, const QEasingCurve& curve);

signals:
    void valueChanged(double value);

private:
    void start();
    void tick();
    void setValue(double value);

    enum class Mode { spring, curve };
    Mode m_mode = Mode::spring;
    double m_value;
    double m_target;
    double m_velocity = 0;
    Spring m_spring;
    double m_from = 0;
    double m_duration = 0;
    std::int64_t m_startNs = 0;
    std::int64_t m_lastNs = 0;
    QEasingCurve m_easeOut;
    QEasingCurve m_curve;
    QTimer m_timer;
};

} // namespace forgekit
