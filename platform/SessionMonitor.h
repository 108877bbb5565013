#pragma once

#include <QObject>
#include <memory>

namespace platform {

/// Tells when the user's session is about to end. Lives on the main thread and reports there.
class SessionMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The monitor installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<SessionMonitor> shared();
    /// Installs `monitor` (nullptr: none).
    static void setShared(std::shared_ptr<SessionMonitor> monitor);

signals:
    /// The session ends: the user logs out, or the computer powers off or restarts. May come more than once.
    void willPowerOff();
};

} // namespace platform
