// What every view test can count on: nothing reaches outside the machine (items of web links fetch their
// favicons as soon as they are made, so the favicon network is off unless a test serves one on the loopback
// address), no test asks the real shortcuts tool (each starts without one), and the manager's login-shell
// fetch uses a known shell.

#include "app/engine/Favicons.h"
#include "app/engine/ShortcutsManager.h"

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

// Tests that install a stand-in shortcuts tool leave it behind: each test starts without one again, so that
// no test depends on the ones run before it in the same process.
class NoShortcutsTool : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        dawnbox::ShortcutsManager::setToolPathForTesting(forgekit::FilePath("/nonexistent/shortcuts"));
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);
[[maybe_unused]] const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoShortcutsTool);
    return true;
}();

} // namespace
