#pragma once

#include "platform/linux/UrlOpener.h"

#include <QDBusConnection>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

/// Shows files selected in the file manager: through the file manager's D-Bus interface
/// (org.freedesktop.FileManager1, ShowItems) on the session bus when one answers there, else by opening the
/// folder of each file with the application installed for folders; without one, it fails at once. It logs
/// no failure: its caller says what could not be shown.
class FileViewer {
public:
    /// The connection to ask the file manager on; the session bus when none is given.
    using BusProvider = std::function<QDBusConnection()>;

    enum class Outcome {
        /// No file URL was given.
        nothingToShow,
        /// The file manager took the request.
        fileManager,
        /// No file manager answered; the folders were opened.
        folders,
        /// No file manager answered and a folder could not be opened.
        failed,
    };

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
    /// How long the file manager may take to answer (it may have to be started first).
    static constexpr int callTimeoutMs = 15000;

    explicit FileViewer(UrlOpener folderOpener = UrlOpener(), BusProvider bus = {});

    /// Shows the files of the local file URLs among `urls`, in their order. Waits for the file manager's
    /// answer, and where none answers for the verdict of what opens the folders (`UrlOpener::openReporting`):
    /// meant for a background thread. `failure` (when given) receives why a folder could not be opened (no
    /// application opens folders: `WorkspaceError::Kind::noHandler`), or that nothing was given to show.
    Outcome show(const std::vector<QUrl>& urls, std::optional<WorkspaceError>* failure = nullptr) const;

private:
    UrlOpener m_folderOpener;
    BusProvider m_bus;
};

} // namespace platform
