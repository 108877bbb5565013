#include "platform/Trash.h"

#include "Forgekit/Util/Dispatch.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using forgekit::FilePath;

namespace platform {

namespace {

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool failWithErrno(QString* error, const QString& what, int errorNumber) {
    return fail(error, what + QStringLiteral(": ") + forgekit::strerrorText(errorNumber));
}

bool isFolder(const FilePath& path, struct stat* info = nullptr) {
    struct stat local {};
    struct stat* target = info ? info : &local;
    return ::stat(path.native().c_str(), target) == 0 && S_ISDIR(target->st_mode);
}

// The folder QFile::moveToTrash takes the home Trash from; taken from the same source so that both agree.
FilePath dataHome() {
    return FilePath(QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .toStdString());
}

// Makes the Trash with its "files" and "info" folders. Without them Qt 6.4 still reports success after
// moving the file into a "files" folder of the working directory, so nothing is moved unless they are
// folders.
bool prepareTrash(const FilePath& trash, QString* error) {
    for (const FilePath& folder : {trash, trash / "files", trash / "info"}) {
        folder.mkdir(true, 0700);
        if (!isFolder(folder))
            return fail(error, QStringLiteral("Cannot use the Trash folder ") + folder.string());
    }
    return true;
}

// "name (2).ext", "name (3).ext", ...: the name the Trash gives the `number`th file of one name.
std::string numberedName(const std::string& name, int number) {
    if (number <= 1)
        return name;
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(number) + ")" + extension;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count =
            ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += count;
    }
    return true;
}

enum class TrashOutcome { moved, failed, otherFileSystem };

// Moves `path` into `trash` (the home Trash, made already) with the bytes of its name as they are: first
// claims a free name by creating its info entry exclusively, as the Trash's format asks, then renames the
// file there without replacing anything.
TrashOutcome moveIntoTrash(const FilePath& path, const FilePath& trash, FilePath* result, QString* error) {
    const auto last = path.lastComponent();
    if (!last || last->native().empty() || last->native() == "." || last->native() == "..") {
        fail(error, QStringLiteral("Cannot trash ") + path.string());
        return TrashOutcome::failed;
    }
    FilePath absolute = path;
    if (!path.isAbsolute()) {
        char* current = ::getcwd(nullptr, 0);
        absolute = FilePath(std::string(current ? current : "/")) / path;
        std::free(current);
    }
    const QByteArray deletionDate = QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8();
    const QByteArray entry =
        "[Trash Info]\nPath=" + QByteArray::fromStdString(absolute.native()).toPercentEncoding("/") +
        "\nDeletionDate=" + deletionDate + "\n";
    for (int number = 1; number < 10000; ++number) {
        const std::string name = numberedName(last->native(), number);
        const FilePath info = trash / "info" / FilePath::Component(name + ".trashinfo");
        const FilePath destination = trash / "files" / FilePath::Component(name);
        const int fd =
            ::open(info.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            failWithErrno(error, QStringLiteral("Cannot write the Trash entry ") + info.string(), errno);
            return TrashOutcome::failed;
        }
        const bool written = writeAll(fd, entry);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(info.native().c_str());
            failWithErrno(error, QStringLiteral("Cannot write the Trash entry ") + info.string(), writeError);
            return TrashOutcome::failed;
        }
        if (::renameat2(AT_FDCWD, path.native().c_str(), AT_FDCWD, destination.native().c_str(),
                        RENAME_NOREPLACE) == 0) {
            *result = destination;
            return TrashOutcome::moved;
        }
        const int renameError = errno;
        ::unlink(info.native().c_str());
        if (renameError == EEXIST)
            continue; // a file without its entry holds the name
        if (renameError == EXDEV || renameError == EINVAL || renameError == ENOSYS)
            return TrashOutcome::otherFileSystem;
        failWithErrno(error, QStringLiteral("Cannot trash ") + path.string(), renameError);
        return TrashOutcome::failed;
    }
    fail(error, QStringLiteral("The Trash holds too many files named ") + last->string());
    return TrashOutcome::failed;
}

} // namespace

std::optional<FilePath> moveToTrash(const FilePath& path, QString* error) {
    struct stat sourceInfo {};
    if (path.isEmpty() || ::lstat(path.native().c_str(), &sourceInfo) != 0) {
        failWithErrno(error, QStringLiteral("Cannot trash ") + path.string(),
                      path.isEmpty() ? ENOENT : errno);
        return std::nullopt;
    }
    const FilePath home = dataHome();
    if (!home.isAbsolute()) {
        fail(error, QStringLiteral("The data folder is not an absolute path: ") + home.string());
        return std::nullopt;
    }
    const FilePath trash = home / "Trash";
    if (!prepareTrash(trash, error))
        return std::nullopt;

    FilePath moved;
    switch (moveIntoTrash(path, trash, &moved, error)) {
    case TrashOutcome::moved:
        return moved;
    case TrashOutcome::failed:
        return std::nullopt;
    case TrashOutcome::otherFileSystem:
        break;
    }
    // On another file system Qt knows the Trash folders at the top of that volume; it can only name files
    // whose names are text.
    const QByteArray nameBytes = QByteArray::fromStdString(path.native());
    if (!nameBytes.isValidUtf8()) {
        failWithErrno(error, QStringLiteral("Cannot trash ") + path.string(), EXDEV);
        return std::nullopt;
    }
    QFile file(QFile::decodeName(nameBytes));
    if (!file.moveToTrash()) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    // Only a place directly inside this Trash's "files" folder is an answer; the folder is compared by
    // identity so that a symbolic link on the way does not matter.
    const FilePath result(QFile::encodeName(file.fileName()).toStdString());
    struct stat filesInfo {};
    struct stat resultFolderInfo {};
    struct stat resultInfo {};
    if (!result.isAbsolute() || !isFolder(trash / "files", &filesInfo) ||
        !isFolder(result.parent(), &resultFolderInfo) || filesInfo.st_dev != resultFolderInfo.st_dev ||
        filesInfo.st_ino != resultFolderInfo.st_ino || ::lstat(result.native().c_str(), &resultInfo) != 0) {
        fail(error, QStringLiteral("The Trash gave no place inside ") + (trash / "files").string() +
                        QStringLiteral(" for ") + path.string() + QStringLiteral(" (it gave \"") +
                        result.string() + QStringLiteral("\")"));
        return std::nullopt;
    }
    return result;
}

bool moveNoReplaceByLink(const FilePath& from, const FilePath& to, QString* error) {
    struct stat info {};
    if (::lstat(from.native().c_str(), &info) != 0)
        return failWithErrno(error, QStringLiteral("Cannot move ") + from.string(), errno);
    if (S_ISDIR(info.st_mode))
        return failWithErrno(error, QStringLiteral("Cannot move the folder ") + from.string(), EXDEV);
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, and fails with EEXIST rather than
    // replacing.
    if (::linkat(AT_FDCWD, from.native().c_str(), AT_FDCWD, to.native().c_str(), 0) != 0)
        return failWithErrno(
            error, QStringLiteral("Cannot move ") + from.string() + QStringLiteral(" to ") + to.string(),
            errno);
    if (::unlink(from.native().c_str()) != 0) {
        const int unlinkError = errno;
        // Keep exactly one name: the original one.
        ::unlink(to.native().c_str());
        return failWithErrno(error, QStringLiteral("Cannot remove ") + from.string(), unlinkError);
    }
    return true;
}

bool moveNoReplace(const FilePath& from, const FilePath& to, QString* error) {
    if (::renameat2(AT_FDCWD, from.native().c_str(), AT_FDCWD, to.native().c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int renameError = errno;
    if (renameError == EINVAL || renameError == ENOSYS)
        return moveNoReplaceByLink(from, to, error);
    return failWithErrno(
        error, QStringLiteral("Cannot move ") + from.string() + QStringLiteral(" to ") + to.string(),
        renameError);
}

bool putBackFromTrash(const FilePath& trashed, const FilePath& destination, QString* error) {
    if (!moveNoReplace(trashed, destination, error))
        return false;
    const auto name = trashed.lastComponent();
    const FilePath folder = trashed.parent();
    const auto folderName = folder.lastComponent();
    if (!name || !folderName || folderName->native() != "files")
        return true;
    const FilePath info = folder.parent() / "info" / FilePath::Component(name->native() + ".trashinfo");
    struct stat infoStat {};
    // The file is back already; an entry that cannot be removed only leaves a stale line in the Trash view.
    if (::lstat(info.native().c_str(), &infoStat) == 0 && S_ISREG(infoStat.st_mode))
        ::unlink(info.native().c_str());
    return true;
}

} // namespace platform
