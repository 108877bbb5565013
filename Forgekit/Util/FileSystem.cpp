#include "Forgekit/Util/FileSystem.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace forgekit {

int UniqueFd::release() noexcept {
    return std::exchange(m_fd, -1);
}

int UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(m_fd, fd);
    return old >= 0 ? ::close(old) : 0;
}

FileIdentity fileIdentity(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return identity == other.identity && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

FileStamp fileStamp(const struct stat& info) {
    return {fileIdentity(info), info.st_size, info.st_mtim, info.st_ctim};
}

std::optional<FileStamp> fileStampAt(const FilePath& path) {
    if (path.isEmpty() || path.native().find('\0') != std::string::npos) {
        errno = ENOENT;
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.native().c_str(), &info) != 0)
        return std::nullopt;
    return fileStamp(info);
}

namespace {

using RenameFailure = std::function<int(RenameStep, std::string_view, std::string_view)>;

std::mutex& renameFailureMutex() {
    static std::mutex mutex;
    return mutex;
}

RenameFailure& renameFailure() {
    static RenameFailure failure;
    return failure;
}

int injectedRenameFailure(RenameStep step, const char* fromName, const char* toName) {
    RenameFailure failure;
    {
        std::lock_guard lock(renameFailureMutex());
        failure = renameFailure();
    }
    return failure ? failure(step, fromName, toName) : 0;
}

// Where the entry `name` of the folder open as `folder` lies, for a log: the folder's path and the name.
QString placeText(int folder, const char* name) {
    if (folder == AT_FDCWD || name[0] == '/')
        return QFile::decodeName(name);
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    const QString folderText = length > 0
                                   ? QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length)))
                                   : QStringLiteral("?");
    return folderText + QLatin1Char('/') + QFile::decodeName(name);
}

// Takes the name `toName` for a move that cannot rename without replacing: creates an empty file there (an
// empty folder for a folder), exclusively, which fails with EEXIST when anything is there, a dangling link
// included. Gives 0 and what was made, or the error number.
int reserve(int toFolder, const char* toName, bool folder, FileIdentity* reserved) {
    struct stat made {};
    if (folder) {
        if (::mkdirat(toFolder, toName, 0700) != 0)
            return errno;
        if (::fstatat(toFolder, toName, &made, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::unlinkat(toFolder, toName, AT_REMOVEDIR); // only ever an empty folder
            return error;
        }
    } else {
        // Closed before the rename: a network file system keeps a file that is open while it is replaced
        // under a hidden name of its own until it is closed.
        const UniqueFd fd(
            ::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.isValid())
            return errno;
        if (::fstat(fd.get(), &made) != 0)
            return errno; // cannot be told from something put there since: left alone
    }
    *reserved = fileIdentity(made);
    return 0;
}

// Gives the name taken by `reserve` up again after the move failed: removes what `reserve` made, and only
// that, while it is still empty. Anything else there now is left alone.
void release(int toFolder, const char* toName, bool folder, const FileIdentity& reserved) {
    struct stat now {};
    if (::fstatat(toFolder, toName, &now, AT_SYMLINK_NOFOLLOW) != 0 || fileIdentity(now) != reserved ||
        (!folder && now.st_size != 0))
        return;
    // A folder is removed only while it is empty.
    if (::unlinkat(toFolder, toName, folder ? AT_REMOVEDIR : 0) == 0)
        return;
    const int error = errno;
    AppLogger::fault(QStringLiteral("Cannot remove the empty ") +
                         (folder ? QStringLiteral("folder") : QStringLiteral("file")) +
                         QStringLiteral(" made for a move that failed"),
                     placeText(toFolder, toName) + QStringLiteral(": ") + strerrorText(error));
}

// Moves where the file system cannot rename without replacing: takes the new name with an empty entry of
// its own (`reserve`), then renames over that. Whatever stands at the old name at that moment moves whole,
// and nothing is ever unlinked but that empty entry. Gives 0 or the error number.
int renameOverReservation(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    struct stat source {};
    if (::fstatat(fromFolder, fromName, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(source.st_mode);
    FileIdentity reserved;
    int error = injectedRenameFailure(RenameStep::reserve, fromName, toName);
    if (error == 0)
        error = reserve(toFolder, toName, folder, &reserved);
    if (error != 0)
        return error;
    error = injectedRenameFailure(RenameStep::renameOverReservation, fromName, toName);
    if (error == 0) {
        if (::renameat(fromFolder, fromName, toFolder, toName) == 0)
            return 0;
        error = errno;
    }
    release(toFolder, toName, folder, reserved);
    return error;
}

} // namespace

bool isUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

namespace {

// The kernel's rename that refuses to replace: 0, or the error (unsupported where the file system cannot).
int renameWithoutReplacing(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    if (const int error = injectedRenameFailure(RenameStep::renameNoReplace, fromName, toName))
        return error;
    return ::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

} // namespace

int renameNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    const int error = renameWithoutReplacing(fromFolder, fromName, toFolder, toName);
    if (!isUnsupported(error))
        return error;
    return renameOverReservation(fromFolder, fromName, toFolder, toName);
}

int moveNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    int error = renameWithoutReplacing(fromFolder, fromName, toFolder, toName);
    if (!isUnsupported(error))
        return error;
    struct stat source {};
    if (::fstatat(fromFolder, fromName, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // A folder cannot be linked: it takes the place of an empty one, which only an empty folder can be.
    if (S_ISDIR(source.st_mode))
        return renameOverReservation(fromFolder, fromName, toFolder, toName);
    error = injectedRenameFailure(RenameStep::link, fromName, toName);
    if (error == 0 && ::linkat(fromFolder, fromName, toFolder, toName, 0) != 0)
        error = errno;
    if (error != 0)
        return error;
    if (::unlinkat(fromFolder, fromName, 0) == 0)
        return 0;
    error = errno;
    // It stays where it was: the new name goes again, while it is still this very file.
    struct stat linked {};
    if (::fstatat(toFolder, toName, &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
        fileIdentity(linked) == fileIdentity(source))
        ::unlinkat(toFolder, toName, 0);
    return error;
}

int renameNoReplace(const FilePath& from, const FilePath& to) {
    if (from.native().find('\0') != std::string::npos || to.native().find('\0') != std::string::npos)
        return EINVAL;
    return renameNoReplace(AT_FDCWD, from.native().c_str(), AT_FDCWD, to.native().c_str());
}

void setRenameNoReplaceFailureForTesting(RenameFailure failure) {
    std::lock_guard lock(renameFailureMutex());
    renameFailure() = std::move(failure);
}

int writeAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

RegularFileOpen openRegularFile(const FilePath& path, std::optional<qint64> maxBytes,
                                const struct stat* known) {
    RegularFileOpen result;
    const auto& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos) {
        result.error = EINVAL;
        return result;
    }
    // Look before opening.
    if (known && S_ISREG(known->st_mode))
        result.info = *known;
    else if (::stat(native.c_str(), &result.info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(result.info.st_mode))
        return result;
    if (maxBytes && result.info.st_size > *maxBytes) {
        result.error = EFBIG;
        return result;
    }
    // Without blocking: should a FIFO have taken the file's place since the look, the open returns at once.
    result.fd.reset(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!result.fd.isValid()) {
        result.error = errno;
        return result;
    }
    // The path may have been replaced by something else between the look and the open.
    if (::fstat(result.fd.get(), &result.info) != 0) {
        result.error = errno;
        result.fd.reset();
    } else if (!S_ISREG(result.info.st_mode)) {
        result.fd.reset();
    }
    return result;
}

int readAll(int fd, QByteArray& content, std::optional<qint64> maxBytes, ReadEnd end) {
    content.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = readRetrying(fd, buffer, sizeof buffer);
        if (count <= 0)
            return count < 0 ? errno : 0;
        if (maxBytes && content.size() + count > *maxBytes)
            return EFBIG;
        content.append(buffer, static_cast<qsizetype>(count));
        if (end == ReadEnd::shortRead && static_cast<size_t>(count) < sizeof buffer)
            return 0;
    }
}

namespace {

std::optional<ContentCopyError> readAndWrite(int source, int target) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = readRetrying(source, buffer, sizeof buffer);
        if (count < 0)
            return ContentCopyError{errno, true};
        if (count == 0)
            return std::nullopt;
        if (const int error = writeAll(target, QByteArrayView(buffer, count)))
            return ContentCopyError{error, false};
    }
}

} // namespace

std::optional<ContentCopyError> copyFileContents(int source, int target) {
    // Both offsets move with what was copied, so read and write go on from wherever this stops: at an
    // error, or at an end that copy_file_range reports early (files whose size the file system does not
    // know ahead, as in /proc, read as empty to it).
    for (;;) {
        const ssize_t copied = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied < 0 && errno == EINTR)
            continue;
        return readAndWrite(source, target);
    }
}

} // namespace forgekit
