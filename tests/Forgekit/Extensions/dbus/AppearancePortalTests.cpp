// The appearance service against a fake desktop portal on a private bus: its answer, its change signal,
// and the override that wins over both.

#include "FakePortal.h"
#include "Forgekit/Extensions/Appearance.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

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
    testsupport::FakePortal portal(privateBus.connect(QStringLiteral("portal")));
    portal.values.insert({appearanceGroup, colorScheme}, 1u);

    SystemAppearance& appearance = SystemAppearance::instance();
    appearance.setOverride(std::nullopt);
    int changes = 0;
    QObject context;
    QObject::connect(&appearance, &SystemAppearance::changed, &context, [&] { ++changes; });

    appearance.usePortalBus(privateBus.connect(QStringLiteral("client")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return appearance.isDark(); }));
    EXPECT_GE(portal.reads.load(), 1);
    EXPECT_EQ(changes, 1);

    portal.announce(appearanceGroup, colorScheme, 2u);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !appearance.isDark(); }));
    EXPECT_EQ(changes, 2);

    // Another group's setting changes nothing.
    portal.announce(QStringLiteral("org.example.other"), colorScheme, 1u);
    testsupport::pumpFor(100);
    EXPECT_FALSE(appearance.isDark());

    // The override wins over the portal, and lifting it gives the portal's answer back.
    appearance.setOverride(true);
    EXPECT_TRUE(appearance.isDark());
    portal.announce(appearanceGroup, colorScheme, 2u);
    testsupport::pumpFor(100);
    EXPECT_TRUE(appearance.isDark());
    appearance.setOverride(std::nullopt);
    EXPECT_FALSE(appearance.isDark());

    // "No preference" hands the decision back to the palette.
    portal.announce(appearanceGroup, colorScheme, 0u);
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
