#pragma once

// A private D-Bus daemon for one test: tests that own a bus name must not share the session bus with other
// tests running at the same time. The daemon ends with the object.

#include "TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <atomic>
#include <gtest/gtest.h>

namespace testsupport {

class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_daemon.setProgram(daemon);
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        pumpUntil([&] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; }, 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        static std::atomic<int> counter{0};
        m_name = QStringLiteral("private-bus-%1").arg(++counter);
    }
    ~PrivateBus() {
        if (!m_name.isEmpty())
            QDBusConnection::disconnectFromBus(m_name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(3000);
            }
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    /// A new connection of this process to the bus, under a name of its own.
    QDBusConnection connect(const QString& suffix) const {
        return QDBusConnection::connectToBus(m_address, m_name + QLatin1Char('-') + suffix);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_name;
};

/// Skips the test without a D-Bus daemon, except in CI, where a missing daemon fails it.
#define REQUIRE_PRIVATE_BUS(bus)                                                                             \
    do {                                                                                                     \
        if (!(bus).isRunning()) {                                                                            \
            if (testsupport::isCI())                                                                         \
                FAIL() << "no dbus-daemon";                                                                  \
            GTEST_SKIP() << "no dbus-daemon";                                                                \
        }                                                                                                    \
    } while (false)

} // namespace testsupport
