/*
 * Tests for VandrelAppDelegate. The update controller is made when it is first read and is started
 * only once. The delegate answers the updater's questions about scheduled updates by copying the
 * display version of the newest item into the shared UpdateManager. triggerUpdateCheck acts only
 * once a VandrelAppDelegate has finished launching. The fixture turns off automatic checks, resets
 * the shared UpdateManager, installs fake dialogs and gives the feed variable no value, so a check
 * can only end in an alert.
 */
#include "../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/VandrelAppDelegate.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// The version is always 2.0, so only the display string differs between items; the URL and the
// remaining text field are left empty.
UpdateItem itemWithDisplayVersion(const QString& display) {
    return {*Version::parse(QStringLiteral("2.0")), display, QUrl(), QString()};
}

class VandrelAppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No scheduled check may start by itself in these tests.
        keys::automaticUpdateChecks().write(false);
        // UpdateManager::shared() lives across tests, so without this reset a version announced or
        // an updater set in an earlier test would carry into the next one.
        UpdateManager::shared().setNewVersion(std::nullopt);
        UpdateManager::shared().setUpdater(nullptr);
    }

    frametest::DelegateRig rig;
    testsupport::InstalledFakeDialogs dialogs;
    testsupport::EnvironmentOverride noFeed{feedURLEnvironmentVariable(), std::nullopt};
};

TEST_F(VandrelAppDelegateTest, TheControllerIsMadeOnFirstReadAndStartedOnce) {
    VandrelAppDelegate delegate(rig.services());
    UpdaterController* controller = delegate.updateController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->updater()->isStarted());
    int starts = 0;
    QObject::connect(controller->updater(), &Updater::started, [&] { ++starts; });
    // A second read returns the same controller rather than making another one.
    EXPECT_EQ(delegate.updateController(), controller);
    // The counter is connected only after the first start, so a zero count shows that a further
    // startUpdater call emits no started signal.
    controller->startUpdater();
    EXPECT_EQ(starts, 0);
}

TEST_F(VandrelAppDelegateTest, AnswersHowUpdatesAreAnnounced) {
    VandrelAppDelegate delegate(rig.services());
    const UpdateItem item = itemWithDisplayVersion(QStringLiteral("2.0 beta"));
    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    EXPECT_TRUE(delegate.shouldHandleShowingScheduledUpdate(item, true));
    EXPECT_FALSE(delegate.shouldHandleShowingScheduledUpdate(item, false));

    int announcements = 0;
    QObject::connect(&UpdateManager::shared(), &UpdateManager::newVersionChanged, &delegate,
                     [&] { ++announcements; });
    delegate.willHandleShowingUpdate(true, item, UserUpdateState{false});
    EXPECT_EQ(UpdateManager::shared().newVersion(), std::nullopt) << "the updater shows it itself";
    delegate.willHandleShowingUpdate(false, item, UserUpdateState{false});
    EXPECT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.0 beta"));
    delegate.willHandleShowingUpdate(false, itemWithDisplayVersion(QStringLiteral("2.1")), UserUpdateState{});
    EXPECT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.1"));
    delegate.willFinishUpdateSession();
    EXPECT_EQ(UpdateManager::shared().newVersion(), std::nullopt);
    // Three changes were announced: "2.0 beta", "2.1" and the clear. The call with true left
    // newVersion empty and emitted nothing.
    EXPECT_EQ(announcements, 3);
}

TEST_F(VandrelAppDelegateTest, TriggerUpdateCheckNeedsARunningUpdateLibraryDelegate) {
    triggerUpdateCheck();
    EXPECT_EQ(sharedVandrelAppDelegate(), nullptr);
    {
        forgekit::ForgekitAppDelegate plain(rig.services());
        plain.applicationDidFinishLaunching();
        EXPECT_EQ(sharedVandrelAppDelegate(), nullptr);
        triggerUpdateCheck();
    }
    testsupport::pumpFor(20);
    EXPECT_TRUE(dialogs->alerts.empty());

    frametest::DelegateRig otherRig;
    VandrelAppDelegate delegate(otherRig.services());
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(sharedVandrelAppDelegate(), &delegate);
    triggerUpdateCheck();
    // The check reports through the event loop, so the test waits for the alert instead of
    // expecting it at once.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialogs->alerts.empty(); }));
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("No update feed configured"));
    EXPECT_TRUE(delegate.updateController()->updater()->isStarted());
}

} // namespace
