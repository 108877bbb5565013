#pragma once

// Moving the item folder: the checks on the folder the user chose, and the move of every entry of the old
// folder into it. The file system is reached through `FileOperations`, so that tests can make any step fail
// or stand on two file systems.

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace dawnbox {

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

/// The file operations a folder move is made of. Each returns none on success and the error otherwise.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    /// The names of the entries of `folder`, one level, hidden ones included, "." and ".." left out.
    virtual std::optional<FileError> list(const forgekit::FilePath& folder,
                                          std::vector<std::string>& names) = 0;
    virtual std::optional<FileError> info(const forgekit::FilePath& path, EntryInfo& result) = 0;
    /// Renames `from` to `to` when nothing is at `to`; EEXIST when something is, EXDEV across file systems.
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

    /// The operations on the real file system.
    static FileOperations& real();
};

/// Why the folder the user chose cannot become the item folder, as the message to show; none when it can.
/// Refused: the current item folder itself (however the path is spelt: trailing slashes, "." and "..",
/// symbolic links), a folder inside it, a folder that cannot be listed, and a folder that holds anything
/// (a hidden file too).
std::optional<QString> checkNewItemFolder(const forgekit::FilePath& chosen, const forgekit::FilePath& current,
                                          FileOperations& operations);

/// Moves every entry of `from` (one level, hidden ones included, in the order listed) into the empty folder
/// `to` under its own name, then removes `from`. An entry is renamed where it can be; across file systems it
/// is copied (symbolic links as links, file modes and modification times kept) and its source is removed
/// only once the copy is complete, so every entry ends up whole in `to` or stays whole in `from`. Nothing is
/// ever replaced, and only an emptied `from` is removed. Stops at the first failure, leaving the entries not
/// yet moved where they are; returns that failure, none on success. `moved` (when given) receives the names
/// of the entries that are now in `to`, also after a failure.
std::optional<FileError> moveFolderContents(const forgekit::FilePath& from, const forgekit::FilePath& to,
                                            FileOperations& operations,
                                            std::vector<std::string>* moved = nullptr);

} // namespace dawnbox
