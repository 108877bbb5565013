/*
 * Tests the updater's scheduled checks through VandrelAppDelegate with fake time and fake dialogs.
 * Each feed is a local file whose address goes into the feed environment variable. Focus decides
 * who shows an update: with focus the updater shows its dialog; without it the update is announced
 * through UpdateManager and the session stays open until the user checks. Scheduling follows the
 * automatic-check setting, the interval and the date of the last check. Failed scheduled checks
 * only log, and each one waits a whole interval.
 */
#include "../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/VandrelAppDelegate.h"
#include "platform/fake/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// The members are declared in the order that fake time, fake dialogs and a cleared feed variable
// must exist before any delegate is built. The shared workspace is installed in SetUp and removed
// in TearDown so that opened addresses can be counted.
class UpdaterTest : public ::testing::Test {
protected:
    testsupport::FakeTime time;
    testsupport::InstalledFakeDialogs dialogs;
    testsupport::EnvironmentOverride feedAddress{feedURLEnvironmentVariable(), std::nullopt};
    frametest::DelegateRig rig;

    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();

    void SetUp() override {
        UpdateManager::shared().setNewVersion(std::nullopt);
        platform::Workspace::setShared(workspace);
    }
    void TearDown() override { platform::Workspace::setShared(nullptr); }

    /// Serves a feed whose newest release is `version` from a local file.
    void serveFeed(const QString& version) {
        // The version is spliced into the XML unescaped, so callers pass plain version strings.
        serveDocument("<updates><release version=\"" + version.toUtf8() +
                      "\"><download>https://example.org/get</download></release></updates>");
    }
    /// Serves `document` as the feed from a local file.
    void serveDocument(const QByteArray& document) {
        const QString path = testsupport::testRoot() + QStringLiteral("/feed.xml");
        testsupport::writeFile(path, document);
        // Points the environment variable at the file, so the feed address comes from the
        // environment.
        feedAddress.set(feedURLEnvironmentVariable(), QUrl::fromLocalFile(path).toEncoded());
    }
    /// Waits for the check that the clock's last step started to end.
    bool checkEndedNow(const Updater& updater) {
        // Fake time stands still during a check, so a last check date equal to now marks a check
        // that ended after the clock's latest step. Without that condition, an earlier check would
        // satisfy the wait.
        return testsupport::pumpUntil([&] {
            return updater.canCheckForUpdates() && updater.lastUpdateCheckDate() == time.clock().now();
        });
    }

    /// Seconds until the next scheduled check; none while none is scheduled.
    std::optional<double> secondsToNextCheck(const Updater& updater) {
        const auto next = updater.nextScheduledCheck();
        if (!next)
            return std::nullopt;
        // Both values are monotonic nanoseconds; dividing by 1e9 gives seconds, for example
        // 86400.0 for a check one day away.
        return static_cast<double>(*next - time.clock().monotonicNanoseconds()) / 1e9;
    }
};

TEST_F(UpdaterTest, ScheduledChecksFollowTheTwoSettings) {
    struct Case {
        const char* name;
        bool automatic;
        int interval;
        bool feed;
        std::optional<int> lastCheckSecondsAgo;
        std::optional<double> expectedSeconds;
    };
    // An hour ago gives 86400 - 3600 = 82800 seconds. 200000 seconds ago is overdue, so 0. A check
    // 500 seconds in the future means the clock was set back, so a whole interval applies. An
    // interval of 0 or less, checks turned off or no feed schedule nothing. A 60 second interval
    // is raised to 3600.
    const Case cases[] = {
        {"never checked", true, 86400, true, std::nullopt, 0.0},
        {"checked an hour ago", true, 86400, true, 3600, 82800.0},
        {"overdue", true, 86400, true, 200000, 0.0},
        {"clock set back", true, 86400, true, -500, 86400.0},
        {"interval 0", true, 0, true, std::nullopt, std::nullopt},
        {"negative interval", true, -5, true, std::nullopt, std::nullopt},
        {"automatic checks off", false, 86400, true, std::nullopt, std::nullopt},
        {"no feed", true, 86400, false, std::nullopt, std::nullopt},
        {"a minute counts as an hour", true, 60, true, 0, 3600.0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate settings file per case keeps the previous case's interval and last check date
        // out of this one.
        forgekit::SettingsStore::setStandard(std::make_shared<forgekit::SettingsStore>(
            testsupport::testRoot() + QStringLiteral("/settings-%1.json").arg(++index)));
        keys::automaticUpdateChecks().write(c.automatic);
        keys::scheduledCheckInterval().write(c.interval);
        if (c.lastCheckSecondsAgo)
            setLastUpdateCheckDate(time.clock().now().addSecs(-*c.lastCheckSecondsAgo));
        if (c.feed)
            serveFeed(QStringLiteral("1.0"));
        else
            feedAddress.set(feedURLEnvironmentVariable(), std::nullopt);
        VandrelAppDelegate delegate(rig.services());
        Updater updater(&delegate, &delegate);
        // Building the updater schedules nothing; only start does.
        EXPECT_EQ(secondsToNextCheck(updater), std::nullopt) << "nothing before the start";
        updater.start();
        EXPECT_EQ(secondsToNextCheck(updater), c.expectedSeconds);
    }
}

TEST_F(UpdaterTest, ChangedSettingsRescheduleAtOnce) {
    serveFeed(QStringLiteral("1.0"));
    setLastUpdateCheckDate(time.clock().now());
    VandrelAppDelegate delegate(rig.services());
    Updater updater(&delegate, &delegate);
    updater.start();
    // The last check was at now, so the first check is one whole day away.
    EXPECT_EQ(secondsToNextCheck(updater), 86400.0);
    updater.setUpdateCheckInterval(604800);
    EXPECT_EQ(secondsToNextCheck(updater), 604800.0);
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(secondsToNextCheck(updater), std::nullopt);
    updater.setAutomaticallyChecksForUpdates(true);
    // Checks are turned on again, but an interval of 0 still leaves nothing scheduled.
    updater.setUpdateCheckInterval(0);
    EXPECT_EQ(secondsToNextCheck(updater), std::nullopt);
}

TEST_F(UpdaterTest, AScheduledUpdateOutOfFocusIsAnnouncedByTheApplicationUntilTheUserChecks) {
    serveFeed(QStringLiteral("2.0"));
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();
    // Without focus, a scheduled update is left to the application to announce.
    updater.setFocusProbe([] { return false; });

    // The first check is due at once because none was ever made; a zero step lets the fake timer
    // fire.
    time.advanceMs(0);
    ASSERT_TRUE(testsupport::pumpUntil([] { return UpdateManager::shared().newVersion().has_value(); }));
    EXPECT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.0"));
    // The session stays open while the update is announced, and no dialog appears.
    EXPECT_TRUE(updater.sessionInProgress());
    EXPECT_TRUE(dialogs->alerts.empty());
    ASSERT_TRUE(updater.lastUpdateCheckDate().has_value());
    EXPECT_EQ(secondsToNextCheck(updater), 86400.0);

    // The next scheduled check after a day must leave the announcement in place and still show
    // nothing.
    time.advanceSeconds(86400);
    testsupport::pumpFor(50);
    EXPECT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.0")) << "the announcement stays";
    EXPECT_TRUE(dialogs->alerts.empty());

    // Runs while the dialog is up. The second request must be ignored, and answer 1, Later, opens
    // nothing.
    dialogs->alertAnswer = [&](const forgekit::AlertRequest&) {
        EXPECT_FALSE(updater.canCheckForUpdates());
        updater.checkForUpdates(); // a second request while the dialog shows
        return forgekit::AlertAnswer{1, false};
    };
    updater.checkForUpdates();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !updater.sessionInProgress(); }));
    testsupport::pumpFor(50);
    ASSERT_EQ(dialogs->alerts.size(), 1u) << "no second check was started from the dialog";
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("A new version of Dawnbox is available!"));
    // The user's dialog ends the session, which clears the announcement.
    EXPECT_EQ(UpdateManager::shared().newVersion(), std::nullopt) << "the session has ended";
}

TEST_F(UpdaterTest, ScheduledChecksGoOnWhileAnUpdateIsAnnouncedAndANewerOneReplacesIt) {
    serveFeed(QStringLiteral("2.0"));
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();
    updater.setFocusProbe([] { return false; });
    time.advanceMs(0);
    ASSERT_TRUE(checkEndedNow(updater));
    ASSERT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.0"));

    struct Step {
        const char* name;
        std::optional<QString> feed; // none: the feed cannot be read
        const char* announced;
    };
    // Only a newer version replaces the announcement. The same version, an older one or an
    // unreadable feed all keep 2.1.
    const Step steps[] = {
        {"a newer release replaces the announcement", QStringLiteral("2.1"), "2.1"},
        {"the same release again", QStringLiteral("2.1"), "2.1"},
        {"an older release", QStringLiteral("2.0.5"), "2.1"},
        {"a failed check", std::nullopt, "2.1"},
        {"then a newer one again", QStringLiteral("3.0"), "3.0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.feed)
            serveFeed(*step.feed);
        else
            serveDocument("no feed");
        time.advanceSeconds(86400);
        ASSERT_TRUE(checkEndedNow(updater)) << "the scheduled check fetched the feed";
        EXPECT_EQ(UpdateManager::shared().newVersion(), QString::fromLatin1(step.announced));
        // Scheduled checks never end the session, whatever their outcome, and each one books the
        // next a day later.
        EXPECT_TRUE(updater.sessionInProgress());
        EXPECT_EQ(secondsToNextCheck(updater), 86400.0);
    }
    EXPECT_TRUE(dialogs->alerts.empty());

    // The user's check shows the announced version and ends the session.
    updater.checkForUpdates();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !updater.sessionInProgress(); }));
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_NE(dialogs->alerts[0].informativeText.indexOf(QStringLiteral("3.0")), -1);
    EXPECT_EQ(UpdateManager::shared().newVersion(), std::nullopt);
}

TEST_F(UpdaterTest, AReleaseWhoseVersionCannotBeReadIsSkippedAndLoggedOncePerCheck) {
    // Of three releases only 2.0 has a readable version, so it is the one announced.
    serveDocument("<updates><release version=\"2.0 beta\"/><release version=\"2.0\"/>"
                  "<release version=\"next\"/></updates>");
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();
    updater.setFocusProbe([] { return false; });
    const auto skippedEntries = [] {
        return testsupport::logSink()
            .matching(QStringLiteral("releases whose version cannot be read"), forgekit::LogLevel::error)
            .size();
    };

    time.advanceMs(0);
    ASSERT_TRUE(checkEndedNow(updater));
    EXPECT_EQ(UpdateManager::shared().newVersion(), QStringLiteral("2.0")) << "the readable release counts";
    EXPECT_EQ(skippedEntries(), 1u);
    const auto entries = testsupport::logSink().matching(QStringLiteral("releases whose version"));
    ASSERT_EQ(entries.size(), 1u);
    // The skipped versions are logged quoted and joined with ", " in argument 1, as one entry per
    // check.
    EXPECT_EQ(entries[0].arguments.value(1), QStringLiteral("\"2.0 beta\", \"next\""));
    // Skipped releases do not make the check a failure.
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Update check failed")).empty());

    time.advanceSeconds(86400);
    ASSERT_TRUE(checkEndedNow(updater));
    // The next check logs the skipped releases again, for 2 entries in all.
    EXPECT_EQ(skippedEntries(), 2u);
}

TEST_F(UpdaterTest, AScheduledUpdateInFocusIsShownByTheUpdater) {
    serveFeed(QStringLiteral("2.0"));
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();
    // With focus, the updater shows the update itself and nothing is announced.
    updater.setFocusProbe([] { return true; });
    int announcements = 0;
    // The delegate is the connection's context, so the lambda holding references to locals is
    // disconnected when the delegate is destroyed.
    QObject::connect(&UpdateManager::shared(), &UpdateManager::newVersionChanged, &delegate, [&] {
        if (UpdateManager::shared().newVersion())
            ++announcements;
    });

    time.advanceMs(0);
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return !dialogs->alerts.empty() && !updater.sessionInProgress(); }));
    EXPECT_EQ(dialogs->alerts[0].buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Later")}));
    // The fake dialogs' default answer takes Download, which opens the feed's download address.
    EXPECT_EQ(workspace->openedUrls(), std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/get"))});
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(UpdateManager::shared().newVersion(), std::nullopt);
}

TEST_F(UpdaterTest, AScheduledCheckDueWhileTheUpdateDialogIsOpenIsScheduledAgainWhenItCloses) {
    serveFeed(QStringLiteral("2.0"));
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();
    updater.setFocusProbe([] { return true; });
    // The user leaves the dialog open for longer than a whole interval.
    dialogs->alertAnswer = [&](const forgekit::AlertRequest& request) {
        time.advanceSeconds(86400 + 60);
        return forgekit::AlertAnswer{request.defaultButton, request.checkBoxChecked};
    };

    time.advanceMs(0);
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return !dialogs->alerts.empty() && !updater.sessionInProgress(); }));
    // The check that came due while the dialog was up is not lost: checks go on.
    EXPECT_TRUE(updater.nextScheduledCheck().has_value());
}

TEST_F(UpdaterTest, AScheduledCheckThatFailsIsSilentAndWaitsAWholeInterval) {
    // The file does not exist, so the scheduled check fails.
    feedAddress.set(
        feedURLEnvironmentVariable(),
        QUrl::fromLocalFile(testsupport::testRoot() + QStringLiteral("/missing.xml")).toEncoded());
    VandrelAppDelegate delegate(rig.services());
    Updater& updater = *delegate.updateController()->updater();

    time.advanceMs(0);
    // lastUpdateCheckDate is set even though the check failed, which is what this wait relies on.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return updater.canCheckForUpdates() && updater.lastUpdateCheckDate(); }));
    testsupport::pumpFor(20);
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Update check failed"), forgekit::LogLevel::error)
                  .size(),
              1u);
    // After a failure the next check is a whole interval away, not sooner.
    EXPECT_EQ(secondsToNextCheck(updater), 86400.0);
}

} // namespace
