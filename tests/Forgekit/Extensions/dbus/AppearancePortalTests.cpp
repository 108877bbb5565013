// The appearance service against a fake desktop portal on a private bus: its answer, its change signal,
// and the override that wins over both.

#include "Forgekit/Extensions/Appearance.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

// The Settings interface of the portal: Read answers the colour scheme (wrapped twice, as older portals
// do) and SettingChanged announces a new one.
class FakePortalSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortalSettings(QObject* parent)
        : QDBusAbstractAdaptor(parent) {}
    uint scheme = 0;
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme"))
            return QDBusVariant(QVariant());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

struct FakePortal {
    QObject object;
    FakePortalSettings* settings = new FakePortalSettings(&object);
    QDBusConnection bus;

    explicit FakePortal(const QDBusConnection& connection)
        : bus(connection) {
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &object);
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    void announce(const QString& group, uint scheme) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(scheme));
        ASSERT_TRUE(bus.send(signal));
    }
};

// The palette alone would say light, so every dark answer is the portal's.
struct LightPalette {
    QPalette saved = QGuiApplication::palette();
    LightPalette() {
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        QGuiApplication::setPalette(palette);
    }
    ~LightPalette() { QGuiApplication::setPalette(saved); }
};

} // namespace

TEST(AppearancePortal, ReadsTheSchemeFollowsItsChangesAndYieldsToTheOverride) {
    testsupport::PrivateBus privateBus;
    REQUIRE_PRIVATE_BUS(privateBus);
    LightPalette light;
    FakePortal portal(privateBus.connect(QStringLiteral("portal")));
    portal.settings->scheme = 1;

    SystemAppearance& appearance = SystemAppearance::instance();
    appearance.setOverride(std::nullopt);
    int changes = 0;
    QObject context;
    QObject::connect(&appearance, &SystemAppearance::changed, &context, [&] { ++changes; });

    appearance.usePortalBus(privateBus.connect(QStringLiteral("client")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return appearance.isDark(); }));
    EXPECT_GE(portal.settings->reads, 1);
    EXPECT_EQ(changes, 1);

    portal.announce(QStringLiteral("org.freedesktop.appearance"), 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !appearance.isDark(); }));
    EXPECT_EQ(changes, 2);

    // Another group's setting changes nothing.
    portal.announce(QStringLiteral("org.example.other"), 1);
    testsupport::pumpFor(100);
    EXPECT_FALSE(appearance.isDark());

    // The override wins over the portal, and lifting it gives the portal's answer back.
    appearance.setOverride(true);
    EXPECT_TRUE(appearance.isDark());
    portal.announce(QStringLiteral("org.freedesktop.appearance"), 2);
    testsupport::pumpFor(100);
    EXPECT_TRUE(appearance.isDark());
    appearance.setOverride(std::nullopt);
    EXPECT_FALSE(appearance.isDark());

    // "No preference" hands the decision back to the palette.
    portal.announce(QStringLiteral("org.freedesktop.appearance"), 0);
    testsupport::pumpFor(100);
    EXPECT_FALSE(appearance.isDark());
    appearance.usePortalBus(QDBusConnection::sessionBus());
}

TEST(AppearancePortal, WithoutAPortalThePaletteDecides) {
    testsupport::PrivateBus privateBus;
    REQUIRE_PRIVATE_BUS(privateBus);
    testsupport::FakeTime time;
    LightPalette light;
    SystemAppearance& appearance = SystemAppearance::instance();
    appearance.setOverride(std::nullopt);
    appearance.usePortalBus(privateBus.connect(QStringLiteral("client")));
    time.advanceMs(SystemAppearance::portalTimeLimitMs);
    EXPECT_FALSE(appearance.isDark());
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    appearance.setFallbackPalette(dark);
    EXPECT_TRUE(appearance.isDark());
    appearance.setFallbackPalette(std::nullopt);
    EXPECT_FALSE(appearance.isDark());
    appearance.usePortalBus(QDBusConnection::sessionBus());
}

#include "AppearancePortalTests.moc"
