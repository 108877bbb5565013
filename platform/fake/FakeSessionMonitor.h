#pragma once

#include "platform/SessionMonitor.h"

namespace platform {

/// A session whose end the test announces.
class FakeSessionMonitor final : public SessionMonitor {
    Q_OBJECT
public:
    using SessionMonitor::SessionMonitor;

    /// Sends `willPowerOff`.
    void endSession() { emit willPowerOff(); }
};

} // namespace platform
