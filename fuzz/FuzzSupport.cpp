/*
 * Gives each fuzz process one private folder, with HOME and the XDG variables pointed into it, and
 * one offscreen QCoreApplication. ensureApplication calls privateFolder before it builds the
 * application, so the folder exists and the variables are set before Qt reads its environment.
 * writeFile puts raw bytes into a file and aborts the process on any failure.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace fuzzsupport {

namespace {

QTemporaryDir& temporaryFolder() {
    // Built once, on first use. The object lives for the whole process, and its folder is removed
    // by the exit handler registered below.
    static QTemporaryDir* folder = [] {
        auto* made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/dawnbox-fuzz-XXXXXX"));
        if (!made->isValid()) {
            std::fprintf(stderr, "cannot make a private folder\n");
            std::abort();
        }
        const QString root = made->path();
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
        // The data and config search lists hold only the private folders, so lookups see nothing
        // outside them.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/config")));
        // Removed with its content when the process ends normally.
        std::atexit([] { temporaryFolder().remove(); });
        return made;
    }();
    return *folder;
}

} // namespace

void ensureApplication() {
    static std::unique_ptr<QCoreApplication> application = [] {
        // Called before anything Qt-related, so the environment set there is already in place.
        privateFolder();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // These are static because QCoreApplication keeps references to argc and argv for as long
        // as it lives.
        static int argc = 1;
        static char name[] = "dawnbox-fuzz";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QCoreApplication>(argc, argv);
    }();
}

const forgekit::FilePath& privateFolder() {
    static const forgekit::FilePath folder(QFile::encodeName(temporaryFolder().path()).toStdString());
    return folder;
}

void writeFile(const forgekit::FilePath& path, const QByteArray& content) {
    // By its bytes: a name need not be UTF-8.
    const int fd = ::open(path.native().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qsizetype written = 0;
    // Loops because write may take fewer bytes than asked. A zero or negative count stops the
    // loop, and the check below then aborts.
    while (fd >= 0 && written < content.size()) {
        const ssize_t count =
            ::write(fd, content.constData() + written, static_cast<std::size_t>(content.size() - written));
        if (count <= 0)
            break;
        written += count;
    }
    if (fd < 0 || written != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.native().c_str());
        std::abort();
    }
    ::close(fd);
}

} // namespace fuzzsupport
