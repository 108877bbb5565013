#pragma once

#include "Forgekit/Util/Observable.h"

#include <memory>

namespace platform {

/// What the desktop says about motion: whether the user asked to reduce it (an accessibility setting), and
/// whether the machine runs in a power-saving mode. Where the desktop cannot say, both are false. Main
/// thread.
class MotionSettings {
public:
    virtual ~MotionSettings() = default;

    /// The desktop's accessibility setting to reduce motion.
    virtual bool accessibilityReduceMotion() const = 0;
    /// Whether the machine saves power (a power-saver profile).
    virtual bool lowPowerMode() const = 0;

    /// Sent when the accessibility setting may have changed.
    const forgekit::Signal<>& accessibilityDisplayOptionsChanged() const { return m_accessibilityChanged; }
    /// Sent when the power state may have changed.
    const forgekit::Signal<>& powerStateChanged() const { return m_powerChanged; }

    /// The settings installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<MotionSettings> shared();
    /// Installs `settings` (nullptr: none).
    static void setShared(std::shared_ptr<MotionSettings> settings);

protected:
    forgekit::Signal<> m_accessibilityChanged;
    forgekit::Signal<> m_powerChanged;
};

} // namespace platform
