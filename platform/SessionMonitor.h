#pragma once

#include <QObject>
#include <memory>

namespace platform {

/// Tells when the user's session is about to end. Lives on the main thread and reports there.
class SessionMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The monitor in use: the Linux one unless a test installed another. Made on first use, on the main
    /// thread.
    static std::shared_ptr<SessionMonitor> shared();
    /// The monitor installed or made so far, without making one.
    static std::shared_ptr<SessionMonitor> installed();
    /// Installs `monitor` (nullptr: the Linux one is made on the next use).
    static void setShared(std::shared_ptr<SessionMonitor> monitor);

signals:
    /// The session ends: the user logs out, or the computer powers off or restarts. May come more than once.
    void willPowerOff();
};

} // namespace platform
