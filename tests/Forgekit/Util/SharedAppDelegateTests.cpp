#include "Forgekit/Util/SharedAppDelegate.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedAppDelegate, KeepsTheFirstDelegateForGood) {
    static const int first = 0;
    static const int second = 0;
    EXPECT_EQ(forgekit::sharedAppDelegate(), nullptr);
    forgekit::setSharedAppDelegate(nullptr);
    EXPECT_EQ(forgekit::sharedAppDelegate(), nullptr);
    forgekit::setSharedAppDelegate(&first);
    forgekit::setSharedAppDelegate(&second);
    forgekit::setSharedAppDelegate(nullptr);
    EXPECT_EQ(forgekit::sharedAppDelegate(), &first);
}

} // namespace
