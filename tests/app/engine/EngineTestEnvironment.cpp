// What every engine test can count on, whatever machine it runs on:
// - Nothing reaches outside the machine: items with web links start favicon fetches as soon as they are
//   created, so the favicon network is off for the whole test program. The favicon tests turn it on for
//   their loopback server only.
// - The application's manager asks the login shell for its environment in the background as soon as a
//   test first uses it; with a known shell that fetch neither fails nor logs, whatever SHELL the machine
//   sets (or leaves unset).

#include "app/engine/Favicons.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// Set up once before the first test, ahead of every test suite.
class EngineTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dawnbox::setFaviconNetworkEnabled(false);
        qputenv("SHELL", QByteArrayLiteral("/bin/sh"));
    }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

} // namespace
