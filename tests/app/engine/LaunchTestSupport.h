#pragma once

// A fixture for tests that launch real scripts and binaries from an item folder of the test's own: the
// folder and its files, a manager of the test's own, and every process the test started
// ended afterwards.

#include "Forgekit/Util/AppLogger.h"
#include "RunStateFixtures.h"

#include <set>
#include <sys/types.h>

namespace enginetests {

/// A script that runs until killed; it prints a line first so that its output file has content.
inline const QByteArray loopingScript =
    QByteArray("echo started\n") + testsupport::shellWaitUntilSignalled + '\n';

class LaunchTest : public ManagerTest {
protected:
    void TearDown() override {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        ManagerTest::TearDown();
    }

    /// Ends `process` (and the item's, for an item) after the test.
    void endAfterTest(const forgekit::ProcessPtr& process) { m_children.adopt(process); }
    void endAfterTest(const dawnbox::StartupItemPtr& item) {
        if (item)
            m_children.adopt(item->process());
    }
    void endAfterTest(pid_t pid) { m_pids.insert(pid); }

    /// Waits for the item's run to end and be recorded.
    static bool waitForEnd(const dawnbox::StartupItemPtr& item) {
        return testsupport::pumpUntil([&] { return item->endTime().has_value(); }, 10000);
    }

    static bool logged(forgekit::LogLevel level, const QString& text) {
        return !testsupport::logSink().matching(text, level).empty();
    }

private:
    Children m_children;
    std::set<pid_t> m_pids;
};

/// An application item "mail.desktop" (bundle identifier "mail") under a fake workspace.
class AppItemTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        item = itemAt(
            writeItemFile(QStringLiteral("mail.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n"));
        ASSERT_EQ(item->type(), dawnbox::StartupItemType::app);
    }

    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    WorkspaceGuard guard{workspace};
    dawnbox::StartupItemPtr item;
};

} // namespace enginetests
