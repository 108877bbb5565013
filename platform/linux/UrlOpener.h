#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntry.h"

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
    /// How long a reporting open waits for the fallback's verdict. xdg-open ends at once with its answer when
    /// it finds no way to open something; one that runs longer has started an application (some ways of
    /// its run it in the foreground), which is taken as opened.
    static constexpr int defaultFallbackVerdictMilliseconds = 3000;

    /// None: the URL or file was handed over; otherwise why not.
    using Outcome = std::optional<WorkspaceError>;

    explicit UrlOpener(forgekit::FilePath fallbackProgram = forgekit::FilePath(defaultFallbackProgram),
                       int fallbackVerdictMilliseconds = defaultFallbackVerdictMilliseconds);

    /// Opens `url` (a file URL as the file). Returns whether a handler was started.
    bool open(const QUrl& url) const;
    /// Opens the file at `path` (made absolute against the current folder). Returns whether a handler was
    /// started.
    bool openFile(const forgekit::FilePath& path) const;

    /// Opens `url` (a file URL as the file, which must exist) with the application of `application`. Returns
    /// whether it was started.
    bool openWith(const DesktopEntryFile& application, const QUrl& url) const;

    /// `open`, telling why it failed; with `awaitFallback`, with the fallback's own verdict: it waits for
    /// xdg-open's exit status (at most the fallback verdict time), so call it on a background thread.
    Outcome openReporting(const QUrl& url, bool awaitFallback = true) const;
    /// `openWith`, telling why it failed.
    Outcome openWithReporting(const DesktopEntryFile& application, const QUrl& url) const;

    /// The default handler's entry for `url`: for a file URL the one for the file's MIME type (or a type it
    /// derives from), else the one for the scheme.
    std::optional<DesktopEntryFile> defaultApplication(const QUrl& url) const;

private:
    Outcome openUrl(const QUrl& url, bool awaitFallback) const;
    Outcome openPath(const forgekit::FilePath& path, bool awaitFallback) const;
    Outcome openUrlWith(const DesktopEntryFile& application, const QUrl& url) const;
    /// Starts `entry` with `arguments`, its Exec line expanded for the target.
    Outcome launchHandler(const DesktopEntryFile& entry, QStringList arguments,
                          const QString& targetArgument) const;
    /// Starts xdg-open for the target; with `awaitVerdict`, waits for its answer.
    Outcome launchFallback(const QString& targetArgument, bool awaitVerdict) const;

    forgekit::FilePath m_fallbackProgram;
    int m_fallbackVerdictMilliseconds;
};

} // namespace platform
