/*
 * Checks a folder chosen as the new item folder and moves the old folder's entries into it, all
 * through the given FileOperations. moveFolderContents lists the source once, moves each entry
 * with moveEntry, and removes the source only after every listed entry has moved.
 */
#include "app/engine/FolderMove.h"

#include "Forgekit/Extensions/FileQueries.h"

#include <QCoreApplication>
#include <cerrno>

namespace dawnbox {

using forgekit::FilePath;
using platform::FileError;
using platform::FileOperations;

namespace {

std::optional<FileError> moveEntry(const FilePath& from, const FilePath& to, FileOperations& operations) {
    auto renamed = operations.renameNoReplace(from, to);
    // A successful rename or any failure other than EXDEV (crossing file systems) is the result;
    // only EXDEV falls back to copying.
    if (!renamed || renamed->errorNumber != EXDEV)
        return renamed;
    // Set by copyTree when it made `to`, so a failed copy removes `to` only when this copy made
    // it.
    bool created = false;
    if (auto error = forgekit::copyTree(from, to, operations, created)) {
        // The entry stays whole where it was; what was copied of it goes.
        if (created)
            forgekit::removeTree(to, operations);
        return error;
    }
    // Reached only after a complete copy; the source goes last.
    return forgekit::removeTree(from, operations);
}

} // namespace

std::optional<QString> checkNewItemFolder(const FilePath& chosen, const FilePath& current,
                                          FileOperations& operations) {
    const FilePath chosenPath = forgekit::resolvedPath(chosen);
    // An empty current folder means there is none, so only the listing and emptiness checks apply.
    const FilePath currentPath = current.isEmpty() ? FilePath() : forgekit::resolvedPath(current);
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
        // A failure returns before the name is recorded, so `moved` holds only whole moves.
        if (auto error = moveEntry(from.appending(name), to.appending(name), operations))
            return error;
        if (moved)
            moved->push_back(name);
    }
    // Reached only after every listed entry has moved.
    return operations.removeDirectory(from);
}

} // namespace dawnbox
