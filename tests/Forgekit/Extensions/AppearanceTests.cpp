#include "Forgekit/Extensions/Appearance.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

QPalette paletteWith(const QColor& window, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Holds the portal's answer until the test releases it, so that timing is the test's to decide.
struct FakePortal {
    SystemAppearance::Answer pending;
    int questions = 0;

    FakePortal() {
        SystemAppearance::setPortalReader([this](SystemAppearance::Answer answer) {
            ++questions;
            pending = std::move(answer);
        });
    }
    ~FakePortal() { SystemAppearance::setPortalReader({}); }
    void answer(std::optional<SystemAppearance::ColorScheme> scheme) { std::exchange(pending, {})(scheme); }
};

// Starts from a palette verdict that the portal's answers can visibly override.
struct LightPalette {
    QPalette saved = QGuiApplication::palette();
    LightPalette() { QGuiApplication::setPalette(paletteWith(Qt::white, Qt::black)); }
    ~LightPalette() { QGuiApplication::setPalette(saved); }
};

} // namespace

TEST(SystemAppearance, PaletteIsDarkWhenWindowIsDarkerThanItsText) {
    EXPECT_TRUE(SystemAppearance::paletteIsDark(paletteWith(QColor(30, 30, 30), QColor(230, 230, 230))));
    EXPECT_FALSE(SystemAppearance::paletteIsDark(paletteWith(Qt::white, Qt::black)));
    EXPECT_FALSE(SystemAppearance::paletteIsDark(paletteWith(Qt::gray, Qt::gray)));
}

TEST(SystemAppearance, PortalPreferenceOverridesThePaletteAndNoPreferenceFallsBack) {
    testsupport::FakeTime time;
    LightPalette light;
    FakePortal portal;
    auto& appearance = SystemAppearance::instance();
    int changes = 0;
    QObject context;
    QObject::connect(&appearance, &SystemAppearance::changed, &context, [&] { ++changes; });

    const struct {
        std::optional<SystemAppearance::ColorScheme> answer;
        bool dark;
    } cases[] = {{1u, true}, {2u, false}, {1u, true}, {0u, false}, {7u, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        appearance.refresh();
        ASSERT_TRUE(portal.pending);
        portal.answer(c.answer);
        EXPECT_EQ(appearance.isDark(), c.dark) << (c.answer ? int(*c.answer) : -1);
        EXPECT_EQ(appearance.appearance(), c.dark ? Appearance::dark() : Appearance::light());
    }
    // light -> dark -> light -> dark -> light, and no signal when the verdict stays the same.
    EXPECT_EQ(changes, 4);
}

TEST(SystemAppearance, LateOrSupersededAnswersAreIgnored) {
    testsupport::FakeTime time;
    LightPalette light;
    FakePortal portal;
    auto& appearance = SystemAppearance::instance();

    appearance.refresh();
    auto first = std::exchange(portal.pending, {});
    appearance.refresh();
    first(1u); // an answer to the earlier question
    EXPECT_FALSE(appearance.isDark());

    time.advanceMs(SystemAppearance::portalTimeLimitMs);
    portal.answer(1u); // too late: the time limit has passed
    EXPECT_FALSE(appearance.isDark());

    appearance.refresh();
    time.advanceMs(SystemAppearance::portalTimeLimitMs - 1);
    portal.answer(1u);
    EXPECT_TRUE(appearance.isDark());
    time.advanceMs(10); // the time limit of an answered question changes nothing
    EXPECT_TRUE(appearance.isDark());

    // A portal that stays silent leaves the palette to decide once the time limit passes.
    appearance.refresh();
    time.advanceMs(SystemAppearance::portalTimeLimitMs);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_GE(portal.questions, 4);
}

TEST(SystemAppearance, OverrideFromTheEnvironmentAndInCode) {
    const struct {
        QByteArray value;
        std::optional<bool> dark;
    } cases[] = {
        {"dark", true}, {" Light\n", false}, {"DARK", true}, {"", std::nullopt}, {"auto", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemAppearance::parseOverride(c.value), c.dark) << c.value.toStdString();

    LightPalette light;
    auto& appearance = SystemAppearance::instance();
    int changes = 0;
    QObject context;
    QObject::connect(&appearance, &SystemAppearance::changed, &context, [&] { ++changes; });
    appearance.setOverride(true);
    EXPECT_TRUE(appearance.isDark());
    appearance.setOverride(std::nullopt);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(changes, 2);
}
