/*
 * Implements the file-operation interface with POSIX calls on the real file system, and builds
 * tree copy and removal on any `FileOperations`. Each system call that fails becomes a `FileError`
 * holding the error number and the path it concerned. The system implementation holds no state, so
 * a single instance serves every caller. `removeTree` and `copyTree` recurse through `info`,
 * `list` and the per-kind operations, stop at the first error and return it; `copyTree` also
 * reports through `created` whether it made a folder, link or pipe at the destination.
 */
#include "Forgekit/Util/FileOperations.h"

#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

// The path comes first, as `shellString` renders it, then the text for the error number.
QString FileError::description() const {
    return shellString(path) + QStringLiteral(": ") + strerrorText(errorNumber);
}

namespace {

const char* cPath(const FilePath& path) {
    return path.native().c_str();
}

// The default argument reads `errno` at the call, so this must come right after the failing call;
// callers that saved an error earlier pass it explicitly.
std::optional<FileError> failure(const FilePath& path, int errorNumber = errno) {
    return FileError{errorNumber, path};
}

class SystemFileOperations final : public FileOperations {
public:
    // `names` is cleared first, so on a read error it may hold only part of the listing.
    std::optional<FileError> list(const FilePath& folder, std::vector<std::string>& names) override {
        names.clear();
        DIR* dir = ::opendir(cPath(folder));
        if (!dir)
            return failure(folder);
        // `readdir` returns null both at the end and on an error; only a nonzero `errno` tells
        // them apart, so it is cleared before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        // Saved before `closedir`, which may overwrite `errno`.
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0)
            return failure(folder, readError);
        return std::nullopt;
    }

    std::optional<FileError> info(const FilePath& path, EntryInfo& result) override {
        struct stat status {};
        // `lstat` does not follow a final symbolic link, so a link is reported as a link, not as
        // its target.
        if (::lstat(cPath(path), &status) != 0)
            return failure(path);
        // Drops the file-type bits and keeps permission, set-id and sticky bits: a regular file
        // with `st_mode` 0100644 gives 0644.
        result.mode = static_cast<int>(status.st_mode & 07777);
        if (S_ISREG(status.st_mode))
            result.kind = EntryInfo::Kind::file;
        else if (S_ISDIR(status.st_mode))
            result.kind = EntryInfo::Kind::directory;
        else if (S_ISLNK(status.st_mode))
            result.kind = EntryInfo::Kind::symlink;
        else if (S_ISFIFO(status.st_mode))
            result.kind = EntryInfo::Kind::fifo;
        else
            result.kind = EntryInfo::Kind::other;
        return std::nullopt;
    }

    std::optional<FileError> renameNoReplace(const FilePath& from, const FilePath& to) override {
        const int error = forgekit::renameNoReplace(from, to);
        if (error == 0)
            return std::nullopt;
        // A cross-device error concerns the source; any other error (EEXIST, for example) concerns
        // the destination.
        return failure(error == EXDEV ? from : to, error);
    }

    std::optional<FileError> makeDirectory(const FilePath& path, int mode) override {
        // Created at 0700 and then set exactly by `setMode`, so the umask has no effect; if
        // `setMode` fails, the folder stays.
        if (::mkdir(cPath(path), 0700) != 0)
            return failure(path);
        return setMode(path, mode);
    }

    std::optional<FileError> setMode(const FilePath& path, int mode) override {
        if (::fchmodat(AT_FDCWD, cPath(path), static_cast<mode_t>(mode), 0) != 0)
            return failure(path);
        return std::nullopt;
    }

    std::optional<FileError> copyFile(const FilePath& from, const FilePath& to, int mode) override {
        // `O_NOFOLLOW` makes a symbolic link at `from` fail instead of copying its target.
        const UniqueFd source(::open(cPath(from), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!source.isValid())
            return failure(from);
        struct stat status {};
        if (::fstat(source.get(), &status) != 0)
            return failure(from);
        // `O_EXCL` fails when anything is at `to`, and the new file starts at 0600 until its own
        // mode is set.
        UniqueFd target(::open(cPath(to), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!target.isValid())
            return failure(to);
        // Each later step runs only while no earlier step has failed, so the first error is the
        // one returned.
        std::optional<FileError> result;
        if (const auto copyError = copyFileContents(source.get(), target.get()))
            result = failure(copyError->reading ? from : to, copyError->errorNumber);
        if (!result && ::fchmod(target.get(), static_cast<mode_t>(mode)) != 0)
            result = failure(to);
        if (!result) {
            // Access and modification times are copied from the source's `fstat`.
            const timespec times[2] = {status.st_atim, status.st_mtim};
            if (::futimens(target.get(), times) != 0)
                result = failure(to);
        }
        if (!result && ::fsync(target.get()) != 0)
            result = failure(to);
        // `reset` closes the target and returns the result of `close`; a close error counts only
        // when nothing failed before it.
        if (target.reset() != 0 && !result)
            result = failure(to);
        // On any failure the partly written copy is unlinked, so nothing made here stays at `to`.
        if (result)
            ::unlink(cPath(to));
        return result;
    }

    std::optional<FileError> copySymlink(const FilePath& from, const FilePath& to) override {
        // `readlink` does not add a NUL and silently truncates, so a result that fills the buffer
        // may be cut short and is read again into a buffer twice the size. For a 300-byte target:
        // 256 fills the buffer, the buffer grows to 512, and the second read gives 300, kept.
        std::string target(256, '\0');
        for (;;) {
            const ssize_t length = ::readlink(cPath(from), target.data(), target.size());
            if (length < 0)
                return failure(from);
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlink(target.c_str(), cPath(to)) != 0)
            return failure(to);
        return std::nullopt;
    }

    std::optional<FileError> makeFifo(const FilePath& to, int mode) override {
        // Made at 0600, then given `mode` by `setMode`, whatever the umask.
        if (::mkfifo(cPath(to), 0600) != 0)
            return failure(to);
        return setMode(to, mode);
    }

    std::optional<FileError> removeFile(const FilePath& path) override {
        if (::unlink(cPath(path)) != 0)
            return failure(path);
        return std::nullopt;
    }

    std::optional<FileError> removeDirectory(const FilePath& path) override {
        if (::rmdir(cPath(path)) != 0)
            return failure(path);
        return std::nullopt;
    }
};

} // namespace

FileOperations& systemFileOperations() {
    // A function-local static is initialised once, on first use, even when threads race to call
    // this.
    static SystemFileOperations operations;
    return operations;
}

// Entries are judged by `info`, which on the system operations does not follow links, so a link to
// a folder is removed as a link. Children are removed before their folder; on a failure, whatever
// was not reached yet stays.
std::optional<FileError> removeTree(const FilePath& path, FileOperations& operations) {
    EntryInfo entry;
    if (auto error = operations.info(path, entry))
        return error;
    if (entry.kind != EntryInfo::Kind::directory)
        return operations.removeFile(path);
    std::vector<std::string> names;
    if (auto error = operations.list(path, names))
        return error;
    for (const std::string& name : names) {
        if (auto error = removeTree(path.appending(name), operations))
            return error;
    }
    return operations.removeDirectory(path);
}

std::optional<FileError> copyTree(const FilePath& from, const FilePath& to, FileOperations& operations,
                                  bool& created) {
    // Reset first, so any early return reports that nothing was made.
    created = false;
    EntryInfo entry;
    if (auto error = operations.info(from, entry))
        return error;
    switch (entry.kind) {
    case EntryInfo::Kind::file:
        // A failed file copy leaves nothing behind.
        return operations.copyFile(from, to, entry.mode);
    case EntryInfo::Kind::symlink:
        if (auto error = operations.copySymlink(from, to))
            return error;
        created = true;
        return std::nullopt;
    case EntryInfo::Kind::fifo:
        if (auto error = operations.makeFifo(to, entry.mode))
            return error;
        created = true;
        return std::nullopt;
    case EntryInfo::Kind::other:
        // Sockets and devices are refused before anything is made at `to`.
        return FileError{EOPNOTSUPP, from};
    case EntryInfo::Kind::directory:
        break;
    }
    // Writable for us while it fills; its own mode once it is complete.
    if (auto error = operations.makeDirectory(to, 0700))
        return error;
    // Set as soon as the folder exists, so a failure in any child lets the caller remove the whole
    // partial folder.
    created = true;
    std::vector<std::string> names;
    if (auto error = operations.list(from, names))
        return error;
    for (const std::string& name : names) {
        // The child's flag is not needed: everything a child made lies inside `to`, which is
        // already reported as made.
        bool childCreated = false;
        if (auto error = copyTree(from.appending(name), to.appending(name), operations, childCreated))
            return error;
    }
    return operations.setMode(to, entry.mode);
}

} // namespace forgekit
