/*
 * Checks that strerrorText appends the error number in parentheses to the system text, and names
 * numbers the system doesn't know.
 */
#include "Forgekit/Util/ErrorText.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace forgekit;

TEST(ErrorText, StrerrorText) {
    EXPECT_EQ(strerrorText(ENOENT), QString::fromUtf8(std::strerror(ENOENT)) + QStringLiteral(" (2)"));
    EXPECT_EQ(strerrorText(123456), QStringLiteral("unknown error 123456"));
}
