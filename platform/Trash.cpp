#include "platform/Trash.h"

#include "Forgekit/Util/Dispatch.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

    QFile file(QFile::decodeName(QByteArray::fromStdString(path.native())));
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
