// The end of the session as logind announces it, on a private bus standing in for the system bus.

#include "PrivateBus.h"
#include "platform/linux/LinuxSessionMonitor.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

using platform::LinuxSessionMonitor;

// The test registers logind's name on its own connection first, so a monitor made later on another
// connection of the same bus finds logind present. The second constructor argument is passed as
// false throughout and its meaning is not shown here.
TEST(LinuxSessionMonitor, APowerOffFromLogindIsAnnouncedAndACancelIsNot) {
    testsupport::PrivateBus bus;
    REQUIRE_PRIVATE_BUS(bus);
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.registerService(QString::fromLatin1(LinuxSessionMonitor::logindService)));

    LinuxSessionMonitor monitor(bus.connect(QStringLiteral("client")), false);
    EXPECT_EQ(monitor.sources(), QStringList{QStringLiteral("logind")});
    int notices = 0;
    QObject::connect(&monitor, &LinuxSessionMonitor::willPowerOff, [&] { ++notices; });

    // Each call sends one PrepareForShutdown signal with the given "starting" flag from the given
    // object path. Of the three calls below, only a true flag from logind's own path is expected
    // to raise willPowerOff, so the count must reach exactly 1.
    const auto announce = [&](bool starting, const QString& path) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QString::fromLatin1(LinuxSessionMonitor::logindInterface),
                                       QStringLiteral("PrepareForShutdown"));
        signal << starting;
        ASSERT_TRUE(logind.send(signal));
    };
    announce(false, QString::fromLatin1(LinuxSessionMonitor::logindPath));
    announce(true, QStringLiteral("/org/example/other"));
    announce(true, QString::fromLatin1(LinuxSessionMonitor::logindPath));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return notices == 1; }));
    // The loop keeps running after the first notice, so a second notice that arrived late would
    // still be counted before the check.
    testsupport::pumpFor(100);
    EXPECT_EQ(notices, 1);

    // The same signal from anyone but logind means nothing.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    // The forged signal matches logind's path, interface and member exactly, so it is told apart
    // only by the connection that sent it.
    QDBusMessage forged = QDBusMessage::createSignal(
        QString::fromLatin1(LinuxSessionMonitor::logindPath),
        QString::fromLatin1(LinuxSessionMonitor::logindInterface), QStringLiteral("PrepareForShutdown"));
    forged << true;
    ASSERT_TRUE(impostor.send(forged));
    testsupport::pumpFor(200);
    EXPECT_EQ(notices, 1);
}

// A connection that was never opened leaves the monitor without any source.
TEST(LinuxSessionMonitor, WithoutABusNothingIsHeard) {
    LinuxSessionMonitor monitor(QDBusConnection(QStringLiteral("not-connected")), false);
    EXPECT_TRUE(monitor.sources().isEmpty());
}
