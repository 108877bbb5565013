// What every view test can count on: no favicon fetch leaves the machine, and the login shell whose
// environment launched scripts get is a known one.

#include "app/engine/Favicons.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

class UiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dawnbox::setFaviconNetworkEnabled(false);
        qputenv("SHELL", QByteArrayLiteral("/bin/sh"));
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);

} // namespace
