// Times moving a crowded item folder: a thousand entries (files of a few kilobytes and sub-folders) renamed
// on one file system, and copied as between two (every rename refused with EXDEV), and the settings form's
// build and its answer to a burst of settings written elsewhere.
// Run by hand: QT_QPA_PLATFORM=offscreen FolderMoveBench [entries]

#include "app/engine/FolderMove.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/SettingsView.h"
#include "platform/linux/LinuxFileOperations.h"
#include "platform/linux/LinuxServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace dawnbox;
using Clock = std::chrono::steady_clock;
using forgekit::FilePath;
using platform::EntryInfo;
using platform::FileError;
using platform::FileOperations;

namespace {

// Uses the steady clock, so a change of the system time during a run cannot skew a figure; the
// result keeps fractions of a millisecond.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The real operations, with every rename refused as between two file systems.
class CrossDevice : public FileOperations {
public:
    // Every override below forwards to these Linux operations, except renameNoReplace.
    FileOperations& real = platform::linuxFileOperations();
    std::optional<FileError> list(const FilePath& folder, std::vector<std::string>& names) override {
        return real.list(folder, names);
    }
    std::optional<FileError> info(const FilePath& path, EntryInfo& result) override {
        return real.info(path, result);
    }
    // Refuses each rename with EXDEV, the error a rename across mounts gives, naming the source
    // and ignoring the target, so the move has to copy everything.
    std::optional<FileError> renameNoReplace(const FilePath& from, const FilePath&) override {
        return FileError{EXDEV, from};
    }
    std::optional<FileError> makeDirectory(const FilePath& path, int mode) override {
        return real.makeDirectory(path, mode);
    }
    std::optional<FileError> setMode(const FilePath& path, int mode) override {
        return real.setMode(path, mode);
    }
    std::optional<FileError> copyFile(const FilePath& from, const FilePath& to, int mode) override {
        return real.copyFile(from, to, mode);
    }
    std::optional<FileError> copySymlink(const FilePath& from, const FilePath& to) override {
        return real.copySymlink(from, to);
    }
    std::optional<FileError> makeFifo(const FilePath& to, int mode) override {
        return real.makeFifo(to, mode);
    }
    std::optional<FileError> removeFile(const FilePath& path) override { return real.removeFile(path); }
    std::optional<FileError> removeDirectory(const FilePath& path) override {
        return real.removeDirectory(path);
    }
};

// Each entry is a 4096-byte file; only every twentieth index opens a sub-folder, for example i =
// 40 gives /folder2/item40.sh and i = 41 gives item41.sh at the top, so 1000 entries make 50
// sub-folders and 950 top-level files. A file that fails to open is skipped without a word.
void fill(const QString& folder, int entries) {
    QDir().mkpath(folder);
    const QByteArray content(4096, 'x');
    for (int i = 0; i < entries; ++i) {
        const QString sub = i % 20 == 0 ? QStringLiteral("/folder%1").arg(i / 20) : QString();
        QDir().mkpath(folder + sub);
        QFile file(folder + sub + QStringLiteral("/item%1.sh").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
}

// Clears both folders first, so a second call starts from the same state as the first. Only
// moveFolderContents is inside the timing, not the fill; a failed move still prints its time,
// marked "(failed)".
void move(const QString& root, int entries, FileOperations& operations, const char* label) {
    const QString from = root + QStringLiteral("/from");
    const QString to = root + QStringLiteral("/to");
    QDir(from).removeRecursively();
    QDir(to).removeRecursively();
    fill(from, entries);
    QDir().mkpath(to);
    const auto start = Clock::now();
    const auto error = moveFolderContents(FilePath(from), FilePath(to), operations);
    std::printf("move %5d entries, %-22s %9.2f ms%s\n", entries, label, millisecondsSince(start),
                error ? " (failed)" : "");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::installLinuxServices();
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Points the XDG configuration folder at the temporary folder before any setting below is
    // written.
    qputenv("XDG_CONFIG_HOME", root.path().toUtf8());

    move(root.path(), entries, platform::linuxFileOperations(), "one file system:");
    CrossDevice crossDevice;
    // Reuses the same root; move removes the first run's folders before filling them again.
    move(root.path(), entries, crossDevice, "across file systems:");

    auto start = Clock::now();
    // i * 0.25 gives 1000 different delays, 0 to 249.75, so each write is a real change. The one
    // processEvents below lets any queued reactions run inside the timing.
    for (int i = 0; i < 1000; ++i)
        keys::startupDelay().write(i * 0.25);
    QApplication::processEvents();
    std::printf("settings store:%9.2f ms for 1000 delays written, no form\n", millisecondsSince(start));

    StartupManager manager;
    start = Clock::now();
    // Built after the 1000 writes above, so it starts from the last delay written.
    auto* view = new SettingsView(manager, platform::linuxFileOperations());
    view->show();
    QApplication::processEvents();
    std::printf("settings form: %9.2f ms to build and show\n", millisecondsSince(start));

    start = Clock::now();
    // i * 0.5 gives 1000 distinct delays, 0 to 499.5, written past the form, so the timing is the
    // form's answer to outside changes.
    for (int i = 0; i < 1000; ++i)
        keys::startupDelay().write(i * 0.5);
    QApplication::processEvents();
    std::printf("settings form: %9.2f ms for 1000 delays written elsewhere\n", millisecondsSince(start));
    // Deleted before the QApplication on the stack is destroyed at return, since Qt widgets must
    // not outlive it.
    delete view;
    return 0;
}
