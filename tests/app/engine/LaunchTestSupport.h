#pragma once

// A fixture for tests that launch real scripts and binaries from an item folder of the test's own: the
// folder and its files, the shared manager emptied around the test, and every process the test started
// ended afterwards.

#include "EngineTestSupport.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/AppLogger.h"
#include "TestSupport.h"
#include "app/engine/StartupItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>

namespace enginetests {

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSharedManager();
        QDir().mkpath(testsupport::testRoot() + QStringLiteral("/Startup"));
        // Without symbolic links on the way, so that the paths launched and the paths looked for agree.
        m_folder = QFileInfo(testsupport::testRoot() + QStringLiteral("/Startup")).canonicalFilePath();
    }

    void TearDown() override {
        for (const auto& process : m_processes) {
            if (process)
                process->sendSignal(SIGKILL);
        }
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        resetSharedManager();
    }

    /// The item folder.
    const QString& folder() const { return m_folder; }

    /// Writes `content` to `name` in the item folder, executable or not.
    QString writeItem(const QString& name, const QByteArray& content, bool executable = false) const {
        const QString path = m_folder + QLatin1Char('/') + name;
        testsupport::writeFile(path, content);
        ::chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644);
        return path;
    }

    static dawnbox::StartupItemPtr itemAt(const QString& path) {
        return dawnbox::StartupItem::create(QUrl::fromLocalFile(path));
    }

    /// Ends `process` (and the item's, for an item) after the test.
    void endAfterTest(const forgekit::ProcessPtr& process) { m_processes.push_back(process); }
    void endAfterTest(const dawnbox::StartupItemPtr& item) {
        if (item && item->process())
            m_processes.push_back(item->process());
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
    QString m_folder;
    std::vector<forgekit::ProcessPtr> m_processes;
    std::set<pid_t> m_pids;
};

} // namespace enginetests
