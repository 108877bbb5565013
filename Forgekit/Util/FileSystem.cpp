#include "Forgekit/Util/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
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

// The answers of `renameat2` that say the file system cannot rename without replacing, not that this
// rename is wrong.
bool isUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The answers of `linkat` that say the file system has no hard links.
bool hasNoLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// Moves by a hard link and an unlink. Gives 0 or the error number; *noLinks tells that the file system makes
// no hard links, and nothing changed.
int renameByLink(int fromFolder, const char* fromName, int toFolder, const char* toName, bool* noLinks) {
    // Without AT_SYMLINK_FOLLOW a symbolic link is linked itself; linkat fails with EEXIST rather than
    // replace anything.
    int linkError = injectedRenameFailure(RenameStep::link, fromName, toName);
    if (linkError == 0 && ::linkat(fromFolder, fromName, toFolder, toName, 0) != 0)
        linkError = errno;
    if (linkError != 0) {
        *noLinks = hasNoLinks(linkError);
        return linkError;
    }
    if (::unlinkat(fromFolder, fromName, 0) != 0) {
        const int error = errno;
        // One name, the old one, as before the move.
        ::unlinkat(toFolder, toName, 0);
        return error;
    }
    return 0;
}

int renameChecked(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    struct stat target {};
    if (::fstatat(toFolder, toName, &target, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(fromFolder, fromName, toFolder, toName) == 0 ? 0 : errno;
}

} // namespace

int renameNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    int error = injectedRenameFailure(RenameStep::renameNoReplace, fromName, toName);
    if (error == 0) {
        if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
    }
    if (!isUnsupported(error))
        return error;
    struct stat source {};
    if (::fstatat(fromFolder, fromName, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(source.st_mode)) {
        bool noLinks = false;
        const int linkError = renameByLink(fromFolder, fromName, toFolder, toName, &noLinks);
        if (!noLinks)
            return linkError;
    }
    return renameChecked(fromFolder, fromName, toFolder, toName);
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

namespace {

std::optional<ContentCopyError> readAndWrite(int source, int target) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return ContentCopyError{errno, true};
        }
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
