#pragma once

#include "platform/linux/DesktopEntry.h"

#include <QString>
#include <optional>
#include <vector>

namespace platform {

/// The applications that handle a MIME type, from the freedesktop mimeapps.list files and the MIME types of
/// installed desktop entries. Everything is read afresh on each call, so a change made by another program
/// counts at once.
class MimeApps {
public:
    MimeApps() = delete;

    /// The mimeapps.list files in precedence order, whether they exist or not. In each of $XDG_CONFIG_HOME,
    /// each $XDG_CONFIG_DIRS folder, $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications
    /// folder: "<desktop>-mimeapps.list" for each desktop named in $XDG_CURRENT_DESKTOP (lower-cased, in
    /// order), then "mimeapps.list".
    static std::vector<forgekit::FilePath> listFiles();

    /// The MIME type under which the handlers of URLs with `scheme` are registered.
    static QString schemeHandlerType(const QString& scheme);

    /// The default application for `mimeType` (compared without regard to case): the first usable entry
    /// of [Default Applications] in the list files in precedence order; else the first of
    /// [Added Associations] likewise; else the first installed entry whose MimeType lists the type
    /// (from each applications folder's mimeinfo.cache, or its entries when it has none), folders in
    /// precedence order. An entry named in [Removed Associations] of a file counts for none of the
    /// files after it, nor for the installed entries. Usable means installed (`findDesktopEntry`), not
    /// Hidden, and of the type "Application". None when nothing handles the type.
    static std::optional<DesktopEntryFile> defaultApplication(const QString& mimeType);
};

} // namespace platform
