// The desktop's motion settings against a fake portal and a fake power-profiles daemon on a private bus.

#include "FakePortal.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/linux/DesktopMotionSettings.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

using platform::DesktopMotionSettings;

namespace {

// ActiveProfile is exported as a read-only D-Bus property that starts at "balanced". Assigning
// `profile` notifies no one, so tests change it through switchProfile, which also sends the change
// signal.
class FakePowerProfiles : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    explicit FakePowerProfiles(QObject* parent)
        : QDBusAbstractAdaptor(parent) {}
    QString profile = QStringLiteral("balanced");
    QString activeProfile() const { return profile; }
};

// Members are initialised in declaration order, so `bus` is set before `portal` receives it.
// `powerObject` exists before `power` is parented to it, and it deletes the adaptor when it is
// destroyed.
struct FakeDesktop {
    QDBusConnection bus;
    testsupport::FakePortal portal{bus};
    QObject powerObject;
    FakePowerProfiles* power = new FakePowerProfiles(&powerObject);

    explicit FakeDesktop(const QDBusConnection& connection)
        : bus(connection) {
        // ExportAdaptors publishes the adaptor's interface at this path; the daemon's well-known
        // name is owned only after that.
        bus.registerObject(QStringLiteral("/net/hadess/PowerProfiles"), &powerObject,
                           QDBusConnection::ExportAdaptors);
        bus.registerService(QStringLiteral("net.hadess.PowerProfiles"));
    }
    void switchProfile(const QString& profile) {
        power->profile = profile;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The standard PropertiesChanged arguments are the interface, the map of changed values
        // and the list of invalidated names, which is empty here.
        signal << QStringLiteral("net.hadess.PowerProfiles")
               << QVariantMap{{QStringLiteral("ActiveProfile"), profile}} << QStringList();
        ASSERT_TRUE(bus.send(signal));
    }
};

const QString freedesktop = QStringLiteral("org.freedesktop.appearance");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");

} // namespace

// Expected readings: the freedesktop reduced-motion value 1 means reduce and 0 means don't, and a
// value wrapped in QDBusVariant is read through its wrapper. GNOME's enable-animations is
// inverted: false means reduce. A value of the wrong type, such as a string or an unsigned number
// for the boolean key, and any other key, such as color-scheme, give no answer.
TEST(MotionSettings, PortalValuesAboutMotion) {
    struct Case {
        QString group;
        const char* key;
        QVariant value;
        std::optional<bool> reduce;
    } const cases[] = {
        {freedesktop, "reduced-motion", 1u, true},
        {freedesktop, "reduced-motion", 0u, false},
        {freedesktop, "reduced-motion", QVariant::fromValue(QDBusVariant(1u)), true},
        {freedesktop, "reduced-motion", QStringLiteral("lots"), std::nullopt},
        {gnome, "enable-animations", false, true},
        {gnome, "enable-animations", true, false},
        {gnome, "enable-animations", 0u, std::nullopt},
        {freedesktop, "color-scheme", 1u, std::nullopt},
    };
    // The group and key are added to the failure message so a failing row can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopMotionSettings::reduceMotionFrom(c.group, QString::fromLatin1(c.key), c.value),
                  c.reduce)
            << qPrintable(c.group) << " " << c.key;
    }
}

// The portal starts with GNOME's animations off, so reduced motion should appear after the first
// read. The initial read of the "balanced" profile counts as the first power report and must not
// mean low power.
TEST(MotionSettings, ReadsThePortalAndThePowerProfileAndFollowsTheirChanges) {
    testsupport::PrivateBus privateBus;
    REQUIRE_PRIVATE_BUS(privateBus);
    FakeDesktop desktop(privateBus.connect(QStringLiteral("desktop")));
    desktop.portal.values.insert({gnome, QStringLiteral("enable-animations")}, false);

    // One private bus stands for both the session and the system bus.
    DesktopMotionSettings settings(privateBus.connect(QStringLiteral("session")),
                                   privateBus.connect(QStringLiteral("system")));
    int accessibilityReports = 0;
    int powerReports = 0;
    QObject::connect(&settings, &platform::MotionSettings::accessibilityDisplayOptionsChanged,
                     [&] { ++accessibilityReports; });
    QObject::connect(&settings, &platform::MotionSettings::powerStateChanged, [&] { ++powerReports; });
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return settings.accessibilityReduceMotion() && powerReports == 1; }));
    EXPECT_FALSE(settings.lowPowerMode());

    // The freedesktop preference, once offered, wins over GNOME's.
    desktop.portal.announce(freedesktop, QStringLiteral("reduced-motion"), 0u);
    // The GNOME value announced next would mean reduce on its own. Motion must stay unreduced,
    // because the freedesktop value of 0 has already been offered. At least two accessibility
    // reports are expected: the first read and the freedesktop change.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !settings.accessibilityReduceMotion(); }));
    desktop.portal.announce(gnome, QStringLiteral("enable-animations"), false);
    testsupport::pumpFor(50);
    EXPECT_FALSE(settings.accessibilityReduceMotion());
    EXPECT_GE(accessibilityReports, 2);

    // Only "power-saver" is expected to mean low power; the switch to "performance" must clear it
    // again.
    desktop.switchProfile(QStringLiteral("power-saver"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return settings.lowPowerMode(); }));
    EXPECT_EQ(powerReports, 2);
    desktop.switchProfile(QStringLiteral("performance"));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !settings.lowPowerMode(); }));
}

// With no portal and no power daemon on the bus, both settings stay false even after 200 ms of
// serving the loop.
TEST(MotionSettings, WithoutPortalOrDaemonNothingIsReduced) {
    testsupport::PrivateBus privateBus;
    REQUIRE_PRIVATE_BUS(privateBus);
    DesktopMotionSettings settings(privateBus.connect(QStringLiteral("session")),
                                   privateBus.connect(QStringLiteral("system")));
    testsupport::pumpFor(200);
    EXPECT_FALSE(settings.accessibilityReduceMotion());
    EXPECT_FALSE(settings.lowPowerMode());
}

#include "MotionSettingsTests.moc"
