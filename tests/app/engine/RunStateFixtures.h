#pragma once

// Items of every type in the test's item folder, real child processes that are killed when the test ends,
// an application that will not quit and a fake workspace: what the keep-alive, stop, sequencing and launch
// tests act on.

#include "EngineTestSupport.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "platform/fake/FakeWorkspace.h"

#include <atomic>
#include <csignal>
#include <vector>

namespace enginetests {

/// An application item "<name>.desktop"; its bundle identifier is `name` under the fake workspace.
inline dawnbox::StartupItemPtr appItem(const QString& name = QStringLiteral("Mail")) {
    return itemAt(writeItemFile(name + QStringLiteral(".desktop"),
                                "[Desktop Entry]\nType=Application\nName=Test\nExec=true\n"));
}

/// An executable script item running `body` under /bin/sh.
inline dawnbox::StartupItemPtr scriptItem(const QString& name = QStringLiteral("run.sh"),
                                          const QByteArray& body = "exit 0\n") {
    return itemAt(writeItemFile(name, "#!/bin/sh\n" + body, true));
}

inline dawnbox::StartupItemPtr binaryItem(const QString& name = QStringLiteral("tool")) {
    return itemAt(writeItemFile(name,
                                QByteArray("\x7f"
                                           "ELF\0\0\0",
                                           7),
                                true));
}

inline dawnbox::StartupItemPtr linkItem(const QString& name = QStringLiteral("site.url")) {
    return itemAt(writeItemFile(name, "https://example.com/\n"));
}

inline dawnbox::StartupItemPtr shortcutItem(const QString& name = QStringLiteral("Morning.shortcut")) {
    return itemAt(writeItemFile(name, "ID-1\n"));
}

inline dawnbox::StartupItemPtr otherItem(const QString& name = QStringLiteral("notes")) {
    return itemAt(writeItemFile(name, "plain words\n"));
}

/// Child processes of one test; whatever still runs when the object goes is killed and reaped.
class Children {
public:
    ~Children() {
        for (const auto& process : m_processes) {
            process->sendSignal(SIGKILL);
            process->waitUntilExit(5);
        }
    }

    /// `/bin/sh -c <script>` with captured output.
    forgekit::ProcessPtr shell(const QString& script) {
        auto process =
            forgekit::launchCapturingOutput(forgekit::FilePath("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(process);
        if (process)
            m_processes.push_back(process);
        return process;
    }
    /// A process that runs until it is signalled.
    forgekit::ProcessPtr sleeper() { return shell(QStringLiteral("exec sleep 60")); }
    /// A process that ignores SIGTERM and runs until killed; returned once it ignores the signal.
    forgekit::ProcessPtr ignoringTerm() {
        static int count = 0;
        const QString ready = testsupport::testRoot() + QStringLiteral("/ignoring-term-%1").arg(++count);
        auto process = shell(QStringLiteral("trap '' TERM; : > '%1'; exec sleep 60").arg(ready));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(ready); }));
        return process;
    }
    /// A process that has ended already.
    forgekit::ProcessPtr ended() {
        auto process = shell(QStringLiteral("exit 0"));
        if (process) {
            EXPECT_TRUE(process->waitUntilExit(5));
        }
        return process;
    }
    /// Keeps `process` to be killed at the end.
    void adopt(const forgekit::ProcessPtr& process) {
        if (process)
            m_processes.push_back(process);
    }

private:
    std::vector<forgekit::ProcessPtr> m_processes;
};

/// An application that neither quits when asked nor when forced (a hung one, or one of another user).
class StubbornApplication final : public platform::RunningApplication {
public:
    pid_t pid() const override { return 4242; }
    std::optional<QString> bundleIdentifier() const override { return QStringLiteral("Stubborn"); }
    std::optional<QDateTime> launchDate() const override { return std::nullopt; }
    bool isTerminated() const override { return false; }
    bool hide() override { return true; }
    bool terminate() override {
        ++terminateCount;
        return true;
    }
    bool forceTerminate() override {
        ++forceTerminateCount;
        return true;
    }

    std::atomic<int> terminateCount{0};
    std::atomic<int> forceTerminateCount{0};
};

/// A test of items under a fake workspace, with a manager of its own.
class FakeWorkspaceTest : public ManagerTest {
protected:
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    WorkspaceGuard guard{workspace};
};

/// Records the result of a stop or restart.
struct Outcome {
    std::optional<bool> result;
    std::function<void(bool)> callback() {
        return [this](bool value) {
            EXPECT_FALSE(result.has_value()) << "completion called twice";
            result = value;
        };
    }
};

} // namespace enginetests
