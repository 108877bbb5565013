#include "platform/linux/LinuxSessionMonitor.h"

#include "Forgekit/Util/AppLogger.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace platform {

LinuxSessionMonitor::LinuxSessionMonitor()
    : LinuxSessionMonitor(QDBusConnection::systemBus(), true) {}

LinuxSessionMonitor::LinuxSessionMonitor(QDBusConnection logindBus, bool sessionManager) {
    if (logindBus.isConnected() &&
        logindBus.connect(QString::fromLatin1(logindService), QString::fromLatin1(logindPath),
                          QString::fromLatin1(logindInterface), QStringLiteral("PrepareForShutdown"), this,
                          SLOT(prepareForShutdown(bool))))
        m_sources << QStringLiteral("logind");
#ifndef QT_NO_SESSIONMANAGER
    if (sessionManager && qGuiApp) {
        // The session manager asks for unsaved work before the session ends (at logout), whatever the
        // program answers; nothing here has anything to save.
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            forgekit::AppLogger::debug(QStringLiteral("The session manager ends the session"));
            emit willPowerOff();
        });
        if (qEnvironmentVariableIsSet("SESSION_MANAGER"))
            m_sources << QStringLiteral("session manager");
    }
#else
    Q_UNUSED(sessionManager);
#endif
    forgekit::AppLogger::debug(QStringLiteral("Session end notices from: "),
                               m_sources.isEmpty() ? QStringLiteral("none")
                                                   : m_sources.join(QStringLiteral(", ")));
}

void LinuxSessionMonitor::prepareForShutdown(bool starting) {
    // Sent with false when a shutdown was cancelled.
    if (!starting)
        return;
    forgekit::AppLogger::debug(QStringLiteral("The system powers off"));
    emit willPowerOff();
}

} // namespace platform
