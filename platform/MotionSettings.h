#pragma once

#include <QObject>

#include <memory>

namespace platform {

/// What the desktop says about motion: whether the user asked to reduce it (an accessibility setting), and
/// whether the machine runs in a power-saving mode. Where the desktop cannot say, both are false. Main
/// thread.
class MotionSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MotionSettings() override = default;

    /// The desktop's accessibility setting to reduce motion.
    virtual bool accessibilityReduceMotion() const = 0;
    /// Whether the machine saves power (a power-saver profile).
    virtual bool lowPowerMode() const = 0;

    /// The settings installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<MotionSettings> shared();
    /// Installs `settings` (nullptr: none).
    static void setShared(std::shared_ptr<MotionSettings> settings);

signals:
    /// Sent when the accessibility setting may have changed.
    void accessibilityDisplayOptionsChanged();
    /// Sent when the power state may have changed.
    void powerStateChanged();
};

} // namespace platform
