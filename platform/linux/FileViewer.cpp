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

FileViewer::Outcome FileViewer::show(const std::vector<QUrl>& urls) const {
    QStringList uris;
    std::vector<FilePath> folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const FilePath file(QDir::cleanPath(QDir::current().absoluteFilePath(url.toLocalFile())));
        uris << QUrl::fromLocalFile(file.string()).toString(QUrl::FullyEncoded);
        const FilePath folder = file.parent();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    if (uris.isEmpty())
        return Outcome::nothingToShow;

    QDBusConnection bus = m_bus ? m_bus() : QDBusConnection::sessionBus();
    QString failure = QStringLiteral("no session bus");
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                           QString::fromLatin1(service), QStringLiteral("ShowItems"));
        call << uris << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            AppLogger::debug(QStringLiteral("Shown in the file manager: "), uris.join(QLatin1Char(' ')));
            return Outcome::fileManager;
        }
        failure = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    }

    // Without a file manager that selects files, their folders are the nearest thing to show.
    AppLogger::debug(QStringLiteral("No file manager answered, opening the folders: "), failure);
    bool opened = true;
    for (const FilePath& folder : folders) {
        if (!m_folderOpener.openFile(folder)) {
            AppLogger::fault(QStringLiteral("Failed to show the folder "), folder.string());
            opened = false;
        }
    }
    return opened ? Outcome::folders : Outcome::failed;
}

} // namespace platform
