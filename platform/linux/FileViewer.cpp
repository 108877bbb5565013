/*
 * Shows local files in the desktop's file manager by a blocking ShowItems call on a D-Bus
 * connection, and when no connection exists or the call fails, opens each file's folder with the
 * folder opener instead. Non-local URLs are ignored; the outcome tells which path was taken, and
 * the optional failure receives the first error.
 */
#include "platform/linux/FileViewer.h"

#include "Forgekit/Util/AppLogger.h"

#include <QDBusMessage>
#include <QDir>
#include <QStringList>

namespace platform {

using forgekit::AppLogger;
using forgekit::FilePath;

FileViewer::FileViewer(UrlOpener folderOpener, BusProvider bus)
    : m_folderOpener(std::move(folderOpener))
    , m_bus(std::move(bus)) {}

FileViewer::Outcome FileViewer::show(const std::vector<QUrl>& urls,
                                     std::optional<WorkspaceError>* failure) const {
    QStringList uris;
    std::vector<FilePath> folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // Relative paths resolve against the current directory and cleanPath folds the dot
        // segments, so /a/b/../c.txt gives folder /a; each distinct folder is kept once, in order
        // of first appearance.
        const FilePath file(QDir::cleanPath(QDir::current().absoluteFilePath(url.toLocalFile())));
        uris << QUrl::fromLocalFile(file.string()).toString(QUrl::FullyEncoded);
        const FilePath folder = file.parent();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    if (uris.isEmpty()) {
        if (failure)
            *failure = WorkspaceError{WorkspaceError::Kind::openFailed, 0, QStringLiteral("No file to show")};
        return Outcome::nothingToShow;
    }

    // The provider, when set, supplies the connection; otherwise the session bus is used.
    QDBusConnection bus = m_bus ? m_bus() : QDBusConnection::sessionBus();
    QString unanswered = QStringLiteral("no session bus");
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                           QString::fromLatin1(service), QStringLiteral("ShowItems"));
        call << uris << QString();
        // Blocks the caller up to callTimeoutMs; a timeout returns an error reply and leads to the
        // folders.
        const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            AppLogger::debug(QStringLiteral("Shown in the file manager:"), uris.join(QLatin1Char(' ')));
            return Outcome::fileManager;
        }
        unanswered = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    }

    // Without a file manager that selects files, their folders are the nearest thing to show, with the
    // application installed for folders. Where there is none, the opener's search of every way it knows (some
    // seconds, xdg-open's among them) would end in that same answer: it is given at once. The caller says
    // what failed.
    AppLogger::debug(QStringLiteral("No file manager answered, opening the folders:"), unanswered);
    bool opened = true;
    for (const FilePath& folder : folders) {
        std::optional<WorkspaceError> error;
        if (!m_folderOpener.defaultApplication(folder.url()))
            error = WorkspaceError{WorkspaceError::Kind::noHandler, 0,
                                   QStringLiteral("No file manager is installed (none answers on the session "
                                                  "bus, and no application opens folders)")};
        else
            error = m_folderOpener.openFileReporting(folder);
        if (error) {
            AppLogger::debug(QStringLiteral("Cannot open the folder ") + folder.string() +
                                 QStringLiteral(":"),
                             error->description());
            // Only the first failure is kept; later folders are still tried.
            if (failure && !*failure)
                *failure = std::move(error);
            opened = false;
        }
    }
    // One folder that fails to open makes the whole outcome failed, even when others opened.
    return opened ? Outcome::folders : Outcome::failed;
}

} // namespace platform
