#pragma once

// The file operations that a move of files between folders is made of, as one interface, so that a move can
// be run on the real file system (`linuxFileOperations`, platform/linux/LinuxFileOperations.h) or through a
// double that makes any step fail or stands for two file systems (platform/fake/FakeFileOperations.h).

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A failed file operation: the C library's error number and the path it concerned.
struct FileError {
    int errorNumber = 0;
    forgekit::FilePath path;

    /// The error's description ("No such file or directory") followed by the path.
    QString description() const;
};

/// What a file-system entry is, as seen without following a symbolic link.
struct EntryInfo {
    enum class Kind { file, directory, symlink, fifo, other };
    Kind kind = Kind::other;
    /// The permission bits with set-id and sticky bits (07777).
    int mode = 0;
};

/// The file operations. Each returns none on success and the error otherwise. Any thread.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    /// The names of the entries of `folder`, one level, hidden ones included, "." and ".." left out.
    virtual std::optional<FileError> list(const forgekit::FilePath& folder,
                                          std::vector<std::string>& names) = 0;
    virtual std::optional<FileError> info(const forgekit::FilePath& path, EntryInfo& result) = 0;
    /// Renames `from` to `to` when nothing is at `to`, a move that never replaces anything: EEXIST when
    /// something is there (a dangling link too), EXDEV across file systems.
    virtual std::optional<FileError> renameNoReplace(const forgekit::FilePath& from,
                                                     const forgekit::FilePath& to) = 0;
    /// Creates the folder `path` (EEXIST when anything is there) with `mode`, whatever the umask.
    virtual std::optional<FileError> makeDirectory(const forgekit::FilePath& path, int mode) = 0;
    /// Sets the permission bits of `path` (not following a symbolic link at the end).
    virtual std::optional<FileError> setMode(const forgekit::FilePath& path, int mode) = 0;
    /// Copies the regular file `from` to a new file `to` (EEXIST when anything is there) with `mode` and the
    /// source's modification time; the copy is complete (written and synced) when this succeeds, and nothing
    /// is left at `to` when it fails.
    virtual std::optional<FileError> copyFile(const forgekit::FilePath& from, const forgekit::FilePath& to,
                                              int mode) = 0;
    /// Creates at `to` a symbolic link with the same target text as the link `from`.
    virtual std::optional<FileError> copySymlink(const forgekit::FilePath& from,
                                                 const forgekit::FilePath& to) = 0;
    /// Creates a named pipe at `to` with `mode`.
    virtual std::optional<FileError> makeFifo(const forgekit::FilePath& to, int mode) = 0;
    /// Removes a non-folder entry.
    virtual std::optional<FileError> removeFile(const forgekit::FilePath& path) = 0;
    /// Removes an empty folder (ENOTEMPTY otherwise: nothing in it is ever removed by this).
    virtual std::optional<FileError> removeDirectory(const forgekit::FilePath& path) = 0;
};

} // namespace platform
