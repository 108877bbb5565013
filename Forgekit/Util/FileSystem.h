#pragma once

// The file-system pieces that the file helpers, the stores and the platform layer share: a descriptor that
// closes itself, which file a path names and which version of it, a rename that never replaces anything,
// and a copy of a file's contents. Plain POSIX and Linux calls; any thread.

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace forgekit {

/// A file descriptor, closed when its holder goes. Moves, never copies.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept
        : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }
    /// Gives the descriptor up without closing it.
    int release() noexcept;
    /// Closes the descriptor held (never again after a failure: on Linux it is gone even then) and holds
    /// `fd`. Gives what close said: 0, or -1 with errno set; 0 when nothing was held.
    int reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

/// A file as the kernel knows it, whatever its name: its device and inode. Inode numbers are reused once a
/// file is gone, so an identity tells files apart only at one moment (or while the file is known to exist).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity fileIdentity(const struct stat& info);

/// One version of a file: which file it is, and what writing it changes (its size and its modification and
/// status-change times). Stamps are only compared with each other, never with a clock: a file replaced has
/// a new identity, a file rewritten in place a new size or new times.
struct FileStamp {
    FileIdentity identity;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

FileStamp fileStamp(const struct stat& info);
/// The stamp of the file at `path`, a symbolic link followed; none when it cannot be looked at (errno says
/// why: ENOENT or ENOTDIR when nothing is there).
std::optional<FileStamp> fileStampAt(const FilePath& path);

/// Whether `renameat2` failed with `error` because the file system cannot do what its flag asks
/// (RENAME_NOREPLACE, RENAME_EXCHANGE), not because this rename is wrong: EINVAL (the flag is unknown to the
/// file system), ENOSYS (the kernel has no such call) or EOPNOTSUPP (the file system refuses it; ENOTSUP is
/// the same number on Linux).
bool isUnsupported(int error);

/// Renames the entry `fromName` of the folder open as `fromFolder` to `toName` in the folder open as
/// `toFolder` (either folder AT_FDCWD for names relative to the working folder, or absolute), never
/// replacing anything at the target. Gives 0, or the error number: EEXIST when something is at the target
/// (a dangling link too), EXDEV when the two lie on different file systems.
///
/// Network file systems (NFS, SMB) and many FUSE file systems refuse `renameat2` with RENAME_NOREPLACE
/// (EINVAL, ENOSYS or EOPNOTSUPP). There the move takes two steps:
/// 1. the target name is taken by creating an empty entry there exclusively (O_CREAT | O_EXCL; an empty
///    folder when a folder moves), which fails with EEXIST when anything is there;
/// 2. the entry is renamed over that empty one (`rename`, which replaces it in one step).
/// So whatever stands at the old name when the rename happens moves whole (a file saved there by
/// rename-over in the meantime moves instead of the one that was there), and nothing is ever removed but the
/// empty entry of step 1: when the rename fails, that entry is removed again, and only while it is still
/// the empty entry that step 1 made (a failure to remove it is logged). A crash between the two steps leaves
/// that empty file (or folder) at the target beside the entry, which is still at its old name. What another
/// writer of the target's folder puts at the target between the two steps in place of the empty entry is
/// replaced by the move.
int renameNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName);
/// The same for two paths (EINVAL for a path holding a NUL byte).
int renameNoReplace(const FilePath& from, const FilePath& to);

/// Moves like `renameNoReplace`, but where the file system cannot rename without replacing, what stands at
/// `toName` is never replaced either, whoever writes there; what this may cost lies on the side of
/// `fromName`, which must be a folder that only this user can change (a Trash):
/// - a file (or a link) is hard-linked to `toName` (`linkat`, which fails with EEXIST when anything is there)
///   and then unlinked from `fromName`; a crash between the two leaves it at both names, and a file saved at
///   `toName` in between makes the move fail with EEXIST;
/// - a folder is renamed over an empty folder made at `toName` (`rename` replaces only an empty folder, so a
///   move fails with ENOTEMPTY when anything was put into it, and with ENOTDIR when it was replaced by a
///   file); a crash between the two leaves that empty folder.
/// Gives 0 or the error number; a file system with neither way (no hard links: EPERM, EOPNOTSUPP) refuses the
/// move, and nothing moves.
int moveNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName);

/// The calls of `renameNoReplace` and `moveNoReplace` that a test can make fail: `renameat2` with
/// RENAME_NOREPLACE, the two steps of the fallback (taking the target name, and the rename over it), and
/// `moveNoReplace`'s link of a file to the target name.
enum class RenameStep { renameNoReplace, reserve, renameOverReservation, link };

/// For tests: `failure` is asked before each of those calls with its two names as given; an error number
/// makes that call fail with it, and the rest runs for real. It may also act on the files itself, as another
/// program would at that moment. An empty function ends it.
void setRenameNoReplaceFailureForTesting(
    std::function<int(RenameStep step, std::string_view fromName, std::string_view toName)> failure);

/// Writes all of `bytes` to `fd`, going on after a partial write or an interruption. Gives 0 or the error
/// number (EIO for a write that takes nothing).
int writeAll(int fd, QByteArrayView bytes);

/// One read(2) of up to `size` bytes, made again when a signal interrupts it: the count, or -1 with errno.
ssize_t readRetrying(int fd, char* buffer, std::size_t size);

/// A regular file open for reading, or why not (see `openRegularFile`).
struct RegularFileOpen {
    /// Valid when the file is open.
    UniqueFd fd;
    /// What fstat(2) said of the open file; else what was seen of the path before it was refused (its mode
    /// tells what it is when it is no regular file).
    struct stat info {};
    /// Why nothing is open: the error number of the look or the open (ENOENT when nothing is there, EINVAL
    /// for a path that is empty or holds a NUL byte, EFBIG for a file larger than the bound); 0 with a valid
    /// `info` when the path names something that is no regular file.
    int error = 0;

    bool isOpen() const { return fd.isValid(); }
};

/// Opens the regular file at `path` (a symbolic link to one followed) for reading, and nothing else: folders,
/// FIFOs, sockets and devices are refused before they are opened (opening a FIFO waits for a writer, opening
/// a device may act on it), and the descriptor is checked again in case the entry was replaced in between
/// (the open does not block while it is checked). A file larger than `maxBytes` is refused before it is
/// opened. `known` is what lstat(2) or stat(2) already said of the path: when it is of a regular file, the
/// path is not looked at again before the open.
RegularFileOpen openRegularFile(const FilePath& path, std::optional<qint64> maxBytes = std::nullopt,
                                const struct stat* known = nullptr);

/// Where `readAll` takes a file to end.
enum class ReadEnd {
    /// At a read that gives nothing: right for any file.
    empty,
    /// Already at a read that gives less than it asked for: only for files that fill every read they can
    /// (a process's stat, cmdline and environ in /proc), where it saves the last read.
    shortRead,
};

/// Reads the open file `fd` from its offset to its end into `content` (which it replaces), going on after
/// an interruption. It reads until the file ends whatever size the file claims (files in /proc say 0). Gives
/// 0 or the error number: EFBIG, with nothing more read, as soon as the file holds more than `maxBytes`
/// (when given).
int readAll(int fd, QByteArray& content, std::optional<qint64> maxBytes = std::nullopt,
            ReadEnd end = ReadEnd::empty);

/// Why a copy of contents failed: the error number, and whether reading the source failed (else writing the
/// target).
struct ContentCopyError {
    int errorNumber = 0;
    bool reading = false;
};

/// Copies the rest of the open file `source` (from its offset to its end) to the open file `target` (at its
/// offset). With `copy_file_range`, which lets the file system copy or share the blocks without passing them
/// through this process; with read and write where it cannot (another file system on an older kernel, a
/// file system that does not offer it) and after any failure of it, so that an error is told by the side
/// it came from. None when everything was copied.
std::optional<ContentCopyError> copyFileContents(int source, int target);

} // namespace forgekit

/// Identities as keys of hashed containers.
template <>
struct std::hash<forgekit::FileIdentity> {
    std::size_t operator()(const forgekit::FileIdentity& identity) const noexcept {
        const std::size_t device = std::hash<dev_t>{}(identity.device);
        return device ^
               (std::hash<ino_t>{}(identity.inode) + 0x9e3779b97f4a7c15ULL + (device << 6) + (device >> 2));
    }
};
