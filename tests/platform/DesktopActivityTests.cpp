/*
 * Checks that, with DISPLAY unset, installing the Linux services gives one shared desktop activity
 * that reports itself unavailable, has no frontmost pid, and adds exactly one matching log entry.
 */
#include "TestSupport.h"
#include "platform/DesktopActivity.h"
#include "platform/linux/LinuxServices.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopActivity, WithoutAnXServerNothingIsReportedAndTheLogSaysSoOnce) {
    testsupport::EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
    const auto entries = [] {
        return testsupport::logSink().matching(QStringLiteral("are not observed")).size();
    };
    // The log sink is shared across tests, so the count before installing is the baseline for the
    // one new entry.
    const auto before = entries();
    platform::installLinuxServices();
    const auto activity = platform::DesktopActivity::shared();
    EXPECT_EQ(platform::DesktopActivity::shared(), activity);
    EXPECT_FALSE(activity->isAvailable());
    EXPECT_EQ(activity->frontmostApplicationPid(), std::nullopt);
    EXPECT_EQ(entries(), before + 1);
    // Clears the shared instance so it does not carry into other tests.
    platform::DesktopActivity::setShared(nullptr);
}

} // namespace
