// What every view test can count on: nothing reaches outside the machine (items of web links fetch their
// favicons as soon as they are made, so the favicon network is off unless a test serves one on the loopback
// address), no test asks the real shortcuts tool, and the manager's login-shell fetch uses a known shell.

#include "app/engine/Favicons.h"
#include "app/engine/ShortcutsManager.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

class UiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dawnbox::setFaviconNetworkEnabled(false);
        dawnbox::ShortcutsManager::setToolPathForTesting(forgekit::FilePath("/nonexistent/shortcuts"));
        qputenv("SHELL", QByteArrayLiteral("/bin/sh"));
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);

} // namespace
