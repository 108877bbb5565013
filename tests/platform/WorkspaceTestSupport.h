#pragma once

// Fixture helpers for the workspace tests: desktop entries and small scripts in the test's own folders, and
// the clean-up of the detached processes a test starts.

#include "Forgekit/Util/FilePath.h"
#include "XdgTestFolders.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <set>
#include <unistd.h>

namespace platformtests {

class WorkspaceTestFolders : public XdgTestFolders {
protected:
    void TearDown() override {
        // Detached programs live in sessions of their own: end each whole session.
        for (const pid_t session : m_sessions)
            ::kill(-session, SIGKILL);
        XdgTestFolders::TearDown();
    }

    /// Remembers the session of `pid`, to be ended after the test.
    void endAfterTest(pid_t pid) {
        const pid_t session = ::getsid(pid);
        if (session > 0 && session != ::getsid(0))
            m_sessions.insert(session);
    }

    /// Lets the test's data folders show the system's MIME database, which file types (a folder's among
    /// them) come from.
    static void showSystemMimeDatabase() {
        QDir().mkpath((root() / "mimedata").string());
        QFile::link(QStringLiteral("/usr/share/mime"), (root() / "mimedata" / "mime").string());
        qputenv("XDG_DATA_DIRS",
                qgetenv("XDG_DATA_DIRS") + ':' + QFile::encodeName((root() / "mimedata").string()));
    }

    /// Writes an executable shell script.
    static forgekit::FilePath writeScript(const forgekit::FilePath& path, const QByteArray& body) {
        write(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path.string(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    /// `name` made this run's own. An application is known by its entry's name to every program of the
    /// user, and a test running beside this one in a second copy of the suite may launch an entry of the
    /// same name, which this one would take for its application already running.
    static QString uniqueIdentifier(const QString& name) {
        return name + QLatin1Char('-') + QString::number(::getpid());
    }

    /// Writes the entry "<id>.desktop" into the user's applications folder.
    static forgekit::FilePath writeEntry(const QString& id, const QByteArray& body) {
        return write(dataHome() / "applications" / (id + QStringLiteral(".desktop")),
                     "[Desktop Entry]\nName=" + id.toUtf8() + "\n" + body);
    }

    /// The lines of a file; empty when it does not exist.
    static QList<QByteArray> lines(const forgekit::FilePath& path) {
        QFile file(path.string());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> result = file.readAll().split('\n');
        if (!result.isEmpty() && result.back().isEmpty())
            result.pop_back();
        return result;
    }

private:
    std::set<pid_t> m_sessions;
};

} // namespace platformtests
