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
    /// How long a reporting open waits at most for the fallback's verdict. xdg-open answers with its exit
    /// status once it has looked for a way to open something, which takes a few seconds on a busy login;
    /// some of its ways run the application they found in the foreground, and then it answers only once that
    /// has ended: an application running under it (see `defaultHandlerSettleMilliseconds`) is its answer
    /// that the target was opened. One that has given neither answer when this time is up has failed.
    static constexpr int defaultFallbackVerdictMilliseconds = 30000;
    /// How long a program started under the fallback (none of its own lookup tools) runs before it counts as
    /// the application the fallback found. Its lookup steps each end within a fraction of that, also on a
    /// busy machine.
    static constexpr int defaultHandlerSettleMilliseconds = 2000;

    /// None: the URL or file was handed over; otherwise why not.
    using Outcome = std::optional<WorkspaceError>;

    explicit UrlOpener(forgekit::FilePath fallbackProgram = forgekit::FilePath(defaultFallbackProgram),
                       int fallbackVerdictMilliseconds = defaultFallbackVerdictMilliseconds,
                       int handlerSettleMilliseconds = defaultHandlerSettleMilliseconds);

    /// Opens `url` (a file URL as the file). Returns whether a handler was started.
    bool open(const QUrl& url) const;
    /// Opens the file at `path` (made absolute against the current folder). Returns whether a handler was
    /// started.
    bool openFile(const forgekit::FilePath& path) const;

    /// Opens `url` (a file URL as the file, which must exist) with the application of `application`. Returns
    /// whether it was started.
    bool openWith(const DesktopEntryFile& application, const QUrl& url) const;

    /// `open`, telling why it failed; with `awaitFallback`, with the fallback's own verdict: it waits for
    /// xdg-open's exit status or the application it runs (at most the fallback verdict time), so call it on
    /// a background thread.
    Outcome openReporting(const QUrl& url, bool awaitFallback = true) const;
    /// `openFile` the same way.
    Outcome openFileReporting(const forgekit::FilePath& path, bool awaitFallback = true) const;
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
    int m_handlerSettleMilliseconds;
};

} // namespace platform
