/*
 * Checks the raw values accepted for the check interval and the stored update settings. Reading a
 * setting for the first time writes its default into the standard store under the updater's key
 * names. The feed address is taken first from an environment variable, then from the setting, then
 * from the build.
 */
#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Vandrel/UpdateCheckInterval.h"
#include "Vandrel/UpdateSettings.h"

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

TEST(UpdateCheckInterval, AcceptsExactlyTheThreeIntervals) {
    // Raw values are seconds: 86400 is one day, 259200 three days, 604800 one week.
    EXPECT_EQ(updateCheckIntervalFromRawValue(86400), UpdateCheckInterval::daily);
    EXPECT_EQ(updateCheckIntervalFromRawValue(259200), UpdateCheckInterval::everyThreeDays);
    EXPECT_EQ(updateCheckIntervalFromRawValue(604800), UpdateCheckInterval::weekly);
    // Values one second either side of a day, zero, negative values, an hour and two weeks must
    // all map to no interval.
    for (const int other : {0, -86400, 3600, 86399, 86401, 1209600})
        EXPECT_EQ(updateCheckIntervalFromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(rawValue(UpdateCheckInterval::everyThreeDays), 259200);
}

TEST(UpdateSettings, DefaultsAreRegisteredUnderTheUpdatersNamesOnFirstUse) {
    const auto store = forgekit::SettingsStore::standard();
    // The key must still be undefined here, so that the reads below are what register the
    // defaults.
    EXPECT_TRUE(store->value(QStringLiteral("VandrelAutomaticChecks")).isUndefined());
    EXPECT_TRUE(keys::automaticUpdateChecks().read());
    EXPECT_EQ(keys::scheduledCheckInterval().read(), 86400);
    EXPECT_FALSE(keys::automaticallyUpdate().read());
    EXPECT_EQ(store->value(QStringLiteral("VandrelAutomaticChecks")), QJsonValue(true));
    EXPECT_EQ(store->value(QStringLiteral("VandrelCheckInterval")), QJsonValue(86400));
    EXPECT_EQ(store->value(QStringLiteral("VandrelAutomaticallyUpdate")), QJsonValue(false));
}

TEST(UpdateSettings, FeedAddressComesFromTheEnvironmentThenTheSettingThenTheBuild) {
    EXPECT_EQ(feedURLEnvironmentVariable(), QByteArray("DAWNBOX_UPDATE_FEED_URL"));
    // Starts with no value for the variable, so the build's default, which is empty in tests, is
    // what shows first.
    testsupport::EnvironmentOverride environment(feedURLEnvironmentVariable(), std::nullopt);
    EXPECT_TRUE(configuredFeedURL().isEmpty()) << "the tests are built without a feed";
    // The surrounding spaces show that the setting is trimmed before it becomes a URL.
    keys::feedURL().write(QStringLiteral(" https://example.org/setting.xml "));
    EXPECT_EQ(configuredFeedURL(), QUrl(QStringLiteral("https://example.org/setting.xml")));
    // Once the environment has a value it wins over the stored setting written above.
    environment.set(feedURLEnvironmentVariable(), QByteArray("https://example.org/environment.xml"));
    EXPECT_EQ(configuredFeedURL(), QUrl(QStringLiteral("https://example.org/environment.xml")));
}

} // namespace
