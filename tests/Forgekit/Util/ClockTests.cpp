/*
 * Checks that secondsSince and secondsUntil read the clock FakeTime installs, giving equal and
 * opposite answers for one past instant.
 */
#include "Forgekit/Util/Clock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace forgekit;

TEST(Clock, SecondsSinceAndUntil) {
    testsupport::FakeTime time;
    const auto minuteAgo = Clock::current().now().addSecs(-60);
    EXPECT_DOUBLE_EQ(secondsSince(minuteAgo), 60.0);
    EXPECT_DOUBLE_EQ(secondsUntil(minuteAgo), -60.0);
}
