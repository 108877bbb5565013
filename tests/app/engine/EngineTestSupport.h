#pragma once

#include "TestSupport.h"
#include "app/engine/StartupItem.h"
#include "app/engine/StartupManager.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace enginetests {

/// A test with a manager of its own, which the items put in its lists reach (the application's one manager
/// is never created in the test program).
class ManagerTest : public ::testing::Test {
protected:
    dawnbox::StartupManager manager;
};

/// Installs `workspace` for the life of the guard, then the one installed before (the real one): work that
/// the test left under way still finds a workspace until the test's end has seen it end.
class WorkspaceGuard {
public:
    explicit WorkspaceGuard(std::shared_ptr<platform::Workspace> workspace)
        : m_previous(platform::Workspace::shared()) {
        platform::Workspace::setShared(std::move(workspace));
    }
    ~WorkspaceGuard() { platform::Workspace::setShared(m_previous); }
    WorkspaceGuard(const WorkspaceGuard&) = delete;
    WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;

private:
    std::shared_ptr<platform::Workspace> m_previous;
};

/// The test's item folder, made when missing. Without symbolic links on the way, so that the paths
/// launched and the paths looked for agree.
inline QString itemFolder() {
    const QString folder = testsupport::testRoot() + QStringLiteral("/Startup");
    QDir().mkpath(folder);
    return QFileInfo(folder).canonicalFilePath();
}

/// Writes `content` to `path`, creating missing folders, executable or not.
inline QString writeFileAt(const QString& path, const QByteArray& content, bool executable = false) {
    testsupport::writeFile(path, content);
    ::chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644);
    return path;
}

/// Writes `content` to `name` (a path relative to the item folder), executable or not.
inline QString writeItemFile(const QString& name, const QByteArray& content, bool executable = false) {
    return writeFileAt(itemFolder() + u'/' + name, content, executable);
}

inline dawnbox::StartupItemPtr itemAt(const QString& path) {
    return dawnbox::StartupItem::create(QUrl::fromLocalFile(path));
}

} // namespace enginetests
