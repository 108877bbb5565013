#pragma once

// Moving the item folder: the checks on the folder the user chose, and the move of every entry of the old
// folder into it. The file system is reached through the platform's `FileOperations` (the program's entry
// gives the real ones), so that tests can make any step fail or stand on two file systems.

#include "Forgekit/Util/FilePath.h"
#include "platform/FileOperations.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace dawnbox {

/// Why the folder the user chose cannot become the item folder, as the message to show; none when it can.
/// Refused: the current item folder itself (however the path is spelt: trailing slashes, "." and "..",
/// symbolic links), a folder inside it, a folder that cannot be listed, and a folder that holds anything
/// (a hidden file too).
std::optional<QString> checkNewItemFolder(const forgekit::FilePath& chosen, const forgekit::FilePath& current,
                                          platform::FileOperations& operations);

/// Moves every entry of `from` (one level, hidden ones included, in the order listed) into the empty folder
/// `to` under its own name, then removes `from`. An entry is renamed where it can be; across file systems it
/// is copied (symbolic links as links, file modes and modification times kept) and its source is removed
/// only once the copy is complete, so every entry ends up whole in `to` or stays whole in `from`. Nothing is
/// ever replaced, and only an emptied `from` is removed. Stops at the first failure, leaving the entries not
/// yet moved where they are; returns that failure, none on success. `moved` (when given) receives the names
/// of the entries that are now in `to`, also after a failure.
std::optional<platform::FileError> moveFolderContents(const forgekit::FilePath& from,
                                                      const forgekit::FilePath& to,
                                                      platform::FileOperations& operations,
                                                      std::vector<std::string>* moved = nullptr);

} // namespace dawnbox
