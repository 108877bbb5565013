#include "app/engine/FolderMove.h"

#include <QCoreApplication>
#include <cerrno>
#include <filesystem>

namespace dawnbox {

using forgekit::FilePath;
using platform::EntryInfo;
using platform::FileError;
using platform::FileOperations;

namespace {

// Removes the tree at `path` through `operations`, deepest entries first.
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

// Copies the tree at `from` to the new path `to`. `created` tells whether anything was made at `to`, so that
// a failure can take away what was made (and only that).
std::optional<FileError> copyTree(const FilePath& from, const FilePath& to, FileOperations& operations,
                                  bool& created) {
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
        // Sockets and devices belong to the file system they are on.
        return FileError{EOPNOTSUPP, from};
    case EntryInfo::Kind::directory:
        break;
    }
    // Writable for us while it fills; its own mode once it is complete.
    if (auto error = operations.makeDirectory(to, 0700))
        return error;
    created = true;
    std::vector<std::string> names;
    if (auto error = operations.list(from, names))
        return error;
    for (const std::string& name : names) {
        bool childCreated = false;
        if (auto error = copyTree(from.appending(name), to.appending(name), operations, childCreated))
            return error;
    }
    return operations.setMode(to, entry.mode);
}

std::optional<FileError> moveEntry(const FilePath& from, const FilePath& to, FileOperations& operations) {
    auto renamed = operations.renameNoReplace(from, to);
    if (!renamed || renamed->errorNumber != EXDEV)
        return renamed;
    bool created = false;
    if (auto error = copyTree(from, to, operations, created)) {
        // The entry stays whole where it was; what was copied of it goes.
        if (created)
            removeTree(to, operations);
        return error;
    }
    return removeTree(from, operations);
}

FilePath normalised(const FilePath& path) {
    std::error_code error;
    const std::filesystem::path native(path.native());
    std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
    if (error)
        resolved = native.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return FilePath(text);
}

} // namespace

std::optional<QString> checkNewItemFolder(const FilePath& chosen, const FilePath& current,
                                          FileOperations& operations) {
    const FilePath chosenPath = normalised(chosen);
    const FilePath currentPath = current.isEmpty() ? FilePath() : normalised(current);
    if (!currentPath.isEmpty() && chosenPath == currentPath)
        return QCoreApplication::translate("SettingsView",
                                           "The selected folder is the same as the current dawnbox.");
    if (!currentPath.isEmpty() && chosenPath.startsWith(currentPath))
        return QCoreApplication::translate("SettingsView",
                                           "The selected folder is inside the current dawnbox.");
    std::vector<std::string> names;
    if (auto error = operations.list(chosen, names))
        return QCoreApplication::translate("SettingsView",
                                           "Failed to read the contents of the selected folder: ") +
               error->description();
    if (!names.empty())
        return QCoreApplication::translate("SettingsView", "The selected folder is not empty.");
    return std::nullopt;
}

std::optional<FileError> moveFolderContents(const FilePath& from, const FilePath& to,
                                            FileOperations& operations, std::vector<std::string>* moved) {
    std::vector<std::string> names;
    if (auto error = operations.list(from, names))
        return error;
    for (const std::string& name : names) {
        if (auto error = moveEntry(from.appending(name), to.appending(name), operations))
            return error;
        if (moved)
            moved->push_back(name);
    }
    return operations.removeDirectory(from);
}

} // namespace dawnbox
