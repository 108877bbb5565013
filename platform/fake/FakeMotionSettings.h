#pragma once

#include "platform/MotionSettings.h"

namespace platform {

/// Motion settings for tests: the test sets the flags and says when they change.
class FakeMotionSettings : public MotionSettings {
public:
    bool reduceMotion = false;
    bool lowPower = false;

    bool accessibilityReduceMotion() const override { return reduceMotion; }
    bool lowPowerMode() const override { return lowPower; }

    /// Sets the accessibility flag and reports it.
    void setAccessibilityReduceMotion(bool reduce) {
        reduceMotion = reduce;
        emit accessibilityDisplayOptionsChanged();
    }
    /// Sets the power flag and reports it.
    void setLowPowerMode(bool low) {
        lowPower = low;
        emit powerStateChanged();
    }
};

} // namespace platform
