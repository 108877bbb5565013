#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/DesktopEntry.h"

#include <QUrl>
#include <optional>

namespace platform {

/// Hands URLs and files to their default applications: the handler the freedesktop mimeapps lists name for
/// the URL's scheme or the file's MIME type, else xdg-open. The URL or path always reaches the handler as
/// one argument of its own, never through a shell, and never one that begins with "-".
class UrlOpener {
public:
    /// The program used when no handler is found.
    static constexpr const char* defaultFallbackProgram = "/usr/bin/xdg-open";

    explicit UrlOpener(forgekit::FilePath fallbackProgram = forgekit::FilePath(defaultFallbackProgram));

    /// Opens `url` (a file URL as the file). Returns whether a handler was started.
    bool open(const QUrl& url) const;
    /// Opens the file at `path` (made absolute against the current folder). Returns whether a handler was
    /// started.
    bool openFile(const forgekit::FilePath& path) const;

    /// Opens `url` (a file URL as the file, which must exist) with the application of `application`. Returns
    /// whether it was started.
    bool openWith(const DesktopEntryFile& application, const QUrl& url) const;

    /// The default handler's entry for `url`: for a file URL the one for the file's MIME type (or a type it
    /// derives from), else the one for the scheme.
    std::optional<DesktopEntryFile> defaultApplication(const QUrl& url) const;

private:
    /// Starts `entry` with `arguments`, its Exec line expanded for the target; false when the program does
    /// not start.
    bool launchHandler(const DesktopEntryFile& entry, QStringList arguments,
                       const QString& targetArgument) const;
    bool launchFallback(const QString& targetArgument) const;

    forgekit::FilePath m_fallbackProgram;
};

} // namespace platform
