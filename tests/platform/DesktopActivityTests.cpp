#include "TestSupport.h"
#include "platform/DesktopActivity.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopActivity, WithoutAnXServerNothingIsReportedAndTheLogSaysSoOnce) {
    testsupport::EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
    platform::DesktopActivity::setShared(nullptr);
    const auto activity = platform::DesktopActivity::shared();
    EXPECT_EQ(platform::DesktopActivity::shared(), activity);
    EXPECT_FALSE(activity->isAvailable());
    EXPECT_EQ(activity->frontmostApplicationPid(), std::nullopt);
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("are not observed")).size(), 1u);
    platform::DesktopActivity::setShared(nullptr);
}

} // namespace
