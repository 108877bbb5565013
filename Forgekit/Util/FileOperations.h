#pragma once

// The file operations that a copy or a move of files between folders is made of, as one interface, so that
// it can be run on the real file system (`systemFileOperations`) or through a double that makes any step
// fail or stands for two file systems (platform/fake/FakeFileOperations.h); and the copy and removal of a
// whole tree made of them.

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

/// A failed file operation: the C library's error number and the path it concerned.
struct FileError {
    int errorNumber = 0;
    FilePath path;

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
    virtual std::optional<FileError> list(const FilePath& folder, std::vector<std::string>& names) = 0;
    virtual std::optional<FileError> info(const FilePath& path, EntryInfo& result) = 0;
    /// Renames `from` to `to` when nothing is at `to`, a move that never replaces anything: EEXIST when
    /// something is there (a dangling link too), EXDEV across file systems.
    virtual std::optional<FileError> renameNoReplace(const FilePath& from, const FilePath& to) = 0;
    /// Creates the folder `path` (EEXIST when anything is there) with `mode`, whatever the umask.
    virtual std::optional<FileError> makeDirectory(const FilePath& path, int mode) = 0;
    /// Sets the permission bits of `path` (not following a symbolic link at the end).
    virtual std::optional<FileError> setMode(const FilePath& path, int mode) = 0;
    /// Copies the regular file `from` to a new file `to` (EEXIST when anything is there) with `mode` and the
    /// source's modification time; the copy is complete (written and synced) when this succeeds, and nothing
    /// is left at `to` when it fails.
    virtual std::optional<FileError> copyFile(const FilePath& from, const FilePath& to, int mode) = 0;
    /// Creates at `to` a symbolic link with the same target text as the link `from`.
    virtual std::optional<FileError> copySymlink(const FilePath& from, const FilePath& to) = 0;
    /// Creates a named pipe at `to` with `mode`.
    virtual std::optional<FileError> makeFifo(const FilePath& to, int mode) = 0;
    /// Removes a non-folder entry.
    virtual std::optional<FileError> removeFile(const FilePath& path) = 0;
    /// Removes an empty folder (ENOTEMPTY otherwise: nothing in it is ever removed by this).
    virtual std::optional<FileError> removeDirectory(const FilePath& path) = 0;
};

/// The file operations on the real file system: a rename that never replaces is `renameNoReplace`
/// (`renameat2` with `RENAME_NOREPLACE`, and its fallbacks on file systems without it); a copy is written
/// through a new file made exclusively, never through a link, its mode and times set and synced before it
/// counts. They hold no state: one serves the whole process.
FileOperations& systemFileOperations();

/// Copies the tree at `from` to the new path `to` through `operations`: folders with their contents (made
/// writable for this process while they fill, given their own mode once complete), regular files whole with
/// their mode and times, symbolic links as links, named pipes as new named pipes. Sockets and devices belong
/// to the file system they are on: EOPNOTSUPP. Stops at the first failure and returns it; `created` then
/// tells whether anything was made at `to`, so that the caller can take away what was made (and only that).
std::optional<FileError> copyTree(const FilePath& from, const FilePath& to, FileOperations& operations,
                                  bool& created);

/// Removes the tree at `path` through `operations`, deepest entries first; stops at the first failure.
std::optional<FileError> removeTree(const FilePath& path, FileOperations& operations);

} // namespace forgekit
