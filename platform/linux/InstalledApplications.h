#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/linux/DesktopEntry.h"

#include <vector>

namespace platform {

/// The applications installed for the user, as a menu lists them: every desktop entry (".desktop" file,
/// sub-folders included) below `folders`, searched in precedence order, so that an entry hides the entries of
/// the same desktop-file ID in later folders. Left out: entries that cannot be read, whose Type is not
/// "Application", that are Hidden (they stand for "not installed") or NoDisplay. Sorted by name
/// (case-insensitively, as the user's locale orders text), then by ID. Symbolic links to entries are read;
/// symbolic links to folders are not followed, so a looping folder tree ends.
std::vector<DesktopEntryFile> installedApplications(const std::vector<forgekit::FilePath>& folders);
/// `installedApplications` of `DesktopEntry::applicationFolders()`.
std::vector<DesktopEntryFile> installedApplications();

} // namespace platform
