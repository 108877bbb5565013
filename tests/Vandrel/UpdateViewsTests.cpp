/*
 * Tests the views for update checks. GentleUpdateView's button reads "Check for updates" while
 * idle and shows the announced version, taken from the shared UpdateManager, while an update is
 * left to the application. Clicking it always starts the user's check through the updater. When
 * room is short, the announced label shrinks its font and paddings together instead of being cut.
 * fitScale carries the scaling rule. VersionView offers three schedule buttons that follow the
 * stored interval and write both settings when chosen.
 */
#include "../Forgekit/frame/FrameTestDoubles.h"
#include "../Forgekit/ui/UiTestSupport.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PickerButton.h"
#include "Vandrel/GentleUpdateView.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/VandrelAppDelegate.h"
#include "Vandrel/VersionView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

using namespace vandrel;
using forgekit::StyledButton;

namespace {

// The members are built before SetUp runs. They install fake dialogs, clear the feed environment
// variable so that every check ends in "No update feed configured", and supply delegate services.
class UpdateViewsTest : public uitest::KitTest {
protected:
    // Automatic checks are turned off and the announcement is cleared both before and after each
    // test, because UpdateManager is shared and would otherwise carry state from one test into the
    // next.
    void SetUp() override {
        KitTest::SetUp();
        // No scheduled check may start by itself in these tests.
        keys::automaticUpdateChecks().write(false);
        UpdateManager::shared().setNewVersion(std::nullopt);
    }
    void TearDown() override {
        UpdateManager::shared().setNewVersion(std::nullopt);
        KitTest::TearDown();
    }

    testsupport::InstalledFakeDialogs dialogs;
    testsupport::EnvironmentOverride noFeed{feedURLEnvironmentVariable(), std::nullopt};
    frametest::DelegateRig rig;
};

// The static_cast requires that the button's style is a FlatButtonStyle. There is no runtime
// check.
const forgekit::FlatButton& flatParams(const StyledButton* button) {
    return static_cast<const forgekit::FlatButtonStyle*>(button->buttonStyle())->params();
}

// Requires a picker style on the button, in the same way that flatParams requires a flat style.
bool isChosen(const StyledButton* button) {
    return static_cast<const forgekit::PickerButtonStyleBase*>(button->buttonStyle())->isSelected();
}

TEST_F(UpdateViewsTest, GentleButtonFollowsTheUpdateLeftToTheApplicationAndAlwaysStartsTheUsersCheck) {
    VandrelAppDelegate delegate(rig.services());
    Updater* updater = delegate.updateController()->updater();
    GentleUpdateView view(updater);
    StyledButton* button = view.button();
    // Checks the title together with the accessible name, the pixel size, the DemiBold weight and
    // the fill as resolved for the aqua appearance.
    const auto expectLook = [&](const QString& title, int fontPixels, const QColor& fill) {
        EXPECT_EQ(button->text(), title);
        EXPECT_EQ(button->accessibleName(), title);
        EXPECT_EQ(QFontInfo(button->font()).pixelSize(), fontPixels);
        EXPECT_EQ(button->font().weight(), QFont::DemiBold);
        EXPECT_EQ(flatParams(button).fillColor().resolve(forgekit::AppearanceName::aqua), fill);
    };
    expectLook(QStringLiteral("Check for updates"), 11, Qt::black);
    EXPECT_EQ(flatParams(button).horizontalPadding, 8);
    EXPECT_EQ(flatParams(button).verticalPadding, 4);

    // A scheduled check found an update while the application was not in focus.
    const UpdateItem item{*Version::parse(QStringLiteral("2.0")), QStringLiteral("2.0 beta"), QUrl(),
                          QString()};
    // Passing handle as false leaves showing the update to the application, which announces it in
    // the button with a larger font, an orange fill and tighter paddings.
    delegate.willHandleShowingUpdate(false, item, UserUpdateState{false});
    expectLook(QStringLiteral("v2.0 beta available"), 12, QColor(255, 149, 0));
    EXPECT_EQ(flatParams(button).textColor, forgekit::nearBlack());
    EXPECT_EQ(flatParams(button).horizontalPadding, 6);
    EXPECT_EQ(flatParams(button).verticalPadding, 3);
    EXPECT_EQ(flatParams(button).radius, 8);
    EXPECT_EQ(flatParams(button).shadowSize, 0);

    // The check runs through the event loop, so the test pumps events until the alert arrives.
    button->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dialogs->alerts.size() == 1; }));
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("No update feed configured"));

    // The dialog ended the update session, and with it the announcement.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !UpdateManager::shared().newVersion(); }));
    expectLook(QStringLiteral("Check for updates"), 11, Qt::black);
    // A second click proves the button still starts checks after a session has finished.
    button->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dialogs->alerts.size() == 2; }));

    // With a null updater a click must do nothing: after 20 ms of pumping, the alert count stays
    // at 2.
    GentleUpdateView withoutUpdater(nullptr);
    withoutUpdater.button()->click();
    testsupport::pumpFor(20);
    EXPECT_EQ(dialogs->alerts.size(), 2u);
}

// Announces a long version name and narrows the view to more than its natural width, to half of it
// and to 40 px.
TEST_F(UpdateViewsTest, AnAnnouncedVersionShrinksToTheRoomItGetsInsteadOfBeingCut) {
    UpdateManager::shared().setNewVersion(QStringLiteral("2024.11.3-beta.7"));
    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new GentleUpdateView(nullptr);
    layout->addWidget(view);
    box.show();
    // The natural size is measured after show, while the box still has room for it.
    const QSize natural = view->sizeHint();
    const QString title = view->button()->text();

    for (const int width : {natural.width() + 40, natural.width() / 2, 40}) {
        SCOPED_TRACE(width);
        box.setFixedWidth(width);
        // processEvents lets the layout apply the new width before the geometry is read.
        QApplication::processEvents();
        const QRect button = view->button()->geometry();
        EXPECT_LE(view->width(), width);
        EXPECT_TRUE(view->rect().contains(button)) << "the button stays inside the view";
        EXPECT_GE(button.width(), view->button()->sizeHint().width()) << "the label is never cut";
        EXPECT_EQ(view->button()->text(), title) << "one line, never elided";
        const int fontPixels = QFontInfo(view->button()->font()).pixelSize();
        // The font stays at the announced 12 px only when the width exceeds the natural width;
        // every narrower width must shrink it.
        if (width > natural.width())
            EXPECT_EQ(fontPixels, 12);
        else
            EXPECT_LT(fontPixels, 12);
        // Paddings shrink with the font: the button keeps its proportions.
        EXPECT_NEAR(flatParams(view->button()).horizontalPadding / fontPixels, 6.0 / 12, 1e-9);
    }

    // Once the view is back to the idle title, the minimum size hint must equal the size hint, so
    // "Check for updates" never shrinks.
    UpdateManager::shared().setNewVersion(std::nullopt);
    EXPECT_EQ(view->minimumSizeHint(), view->sizeHint()) << "\"Check for updates\" keeps its size";
}

// The cases pin the rule: the smaller of the width and height ratios, capped at 1 and floored at
// 0.1. For example, 100x20 in 50x40 gives min(0.5, 2) = 0.5, and 100x20 in 5x20 gives 0.05, raised
// to 0.1. A natural width of 0 gives 1.
TEST(GentleUpdateLook, FitScaleKeepsProportionsWithinItsBounds) {
    struct Case {
        QSizeF natural;
        QSizeF available;
        qreal scale;
    };
    const Case cases[] = {
        {{100, 20}, {200, 40}, 1},   {{100, 20}, {100, 20}, 1}, {{100, 20}, {50, 40}, 0.5},
        {{100, 20}, {200, 10}, 0.5}, {{100, 20}, {5, 20}, 0.1}, {{100, 20}, {0, 0}, 0.1},
        {{0, 20}, {10, 10}, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(fitScale(c.natural, c.available), c.scale)
            << c.natural.width() << "x" << c.natural.height() << " in " << c.available.width() << "x"
            << c.available.height();
}

// Labels and buttons are found by object name. Which button is chosen follows only the stored
// interval: automatic checks were turned off in SetUp, yet 86400 still selects Daily. Writing the
// setting updates the view without any further call.
TEST_F(UpdateViewsTest, VersionPanelShowsTheVersionAndTheStoredScheduleAmongItsThreeChoices) {
    VersionView view(nullptr);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("version.title"))->text(), QStringLiteral("Version:"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("version.value"))->text(),
              forgekit::Bundle::main().version());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("version.checkAutomatically"))->text(),
              QStringLiteral("Check automatically"));
    const auto& buttons = view.scheduleButtons();
    ASSERT_EQ(buttons.size(), 3u);
    QStringList labels;
    for (const StyledButton* button : buttons)
        labels << button->text();
    EXPECT_EQ(labels,
              QStringList({QStringLiteral("Never"), QStringLiteral("Daily"), QStringLiteral("Weekly")}));

    struct Case {
        int stored;
        std::vector<bool> chosen;
    };
    // 259200, which is every three days, and 3600 are stored values with no button, so none is
    // chosen.
    const Case cases[] = {
        {0, {true, false, false}},       {86400, {false, true, false}}, {604800, {false, false, true}},
        {259200, {false, false, false}}, {3600, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        keys::scheduledCheckInterval().write(c.stored);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(isChosen(buttons[i]), c.chosen[i]) << labels[static_cast<int>(i)].toStdString();
    }
}

// Each button click must write both settings. Never writes false with interval 0; Daily and Weekly
// write true with their seconds. Never comes again last to show the way back from Weekly.
TEST_F(UpdateViewsTest, EachChoiceStoresWhetherToCheckAndTheInterval) {
    VersionView view(nullptr);
    struct Case {
        const char* button;
        bool checks;
        int interval;
    };
    const Case cases[] = {
        {"version.never", false, 0},
        {"version.daily", true, 86400},
        {"version.weekly", true, 604800},
        {"version.never", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Start from the opposite, so that both writes show.
        keys::automaticUpdateChecks().write(!c.checks);
        // 259200 matches no button, so every case must overwrite it.
        keys::scheduledCheckInterval().write(259200);
        auto* button = view.findChild<StyledButton*>(QString::fromLatin1(c.button));
        button->click();
        EXPECT_EQ(keys::automaticUpdateChecks().read(), c.checks);
        EXPECT_EQ(keys::scheduledCheckInterval().read(), c.interval);
        EXPECT_TRUE(isChosen(button));
    }
}

} // namespace
