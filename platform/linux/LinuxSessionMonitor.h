#pragma once

#include "platform/SessionMonitor.h"

#include <QDBusConnection>
#include <QStringList>

namespace platform {

/// The end of the session as Linux tells it, from two sources: logind's PrepareForShutdown(true) on the
/// system bus (power-off and restart), and the session manager's request to save before the session ends
/// (logout; Qt's commitDataRequest, when the program runs under one). Each source that cannot be reached is
/// left out; `sources` says which are heard.
class LinuxSessionMonitor : public SessionMonitor {
    Q_OBJECT
public:
    static constexpr const char* logindService = "org.freedesktop.login1";
    static constexpr const char* logindPath = "/org/freedesktop/login1";
    static constexpr const char* logindInterface = "org.freedesktop.login1.Manager";

    /// Listens on the system bus and to the session manager of the running Qt application.
    LinuxSessionMonitor();
    /// Listens for logind on `logindBus`; the session manager only when `sessionManager` is true.
    LinuxSessionMonitor(QDBusConnection logindBus, bool sessionManager);

    /// "logind" and "session manager", for those that are heard (the latter when the session names one).
    const QStringList& sources() const { return m_sources; }

private slots:
    void prepareForShutdown(bool starting);

private:
    QStringList m_sources;
};

} // namespace platform
