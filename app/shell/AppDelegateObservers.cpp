// Keeping the items in step with applications started and ended elsewhere, the activation policy with the
// main window, reopening, and the ".link" files handed to the program.

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/Extensions/Widgets/X11WorkspaceState.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <variant>

namespace dawnbox {

using forgekit::AppLogger;

namespace {

// A window's content: a main window's central widget; any other window is its own.
bool hasContentView(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window))
        return main->centralWidget() != nullptr;
    return true;
}

QString listText(const QStringList& texts) {
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

struct NoAddress {
    QString reason;
};
struct ReadFailure {
    QString description;
};

// Why `url` found no address in a text (its conditions, in its order).
QString whyNoAddress(const QString& text) {
    if (!text.contains(u':'))
        return QStringLiteral("its text holds no \":\"");
    if (forgekit::hasMoreCharactersThan(text, forgekit::maxURLCharacters))
        return QStringLiteral("its text is longer than %1 characters").arg(forgekit::maxURLCharacters);
    return QStringLiteral("its text is not a valid address");
}

// The text of a ".link" file; a file too large to hold an address holds none. Only regular files are opened:
// a FIFO would wait forever and a device may act on being opened.
std::variant<QString, NoAddress, ReadFailure> readLinkFile(const QUrl& url) {
    if (!url.isLocalFile())
        return ReadFailure{QStringLiteral("not a local file")};
    const forgekit::FilePath path(url.toLocalFile());
    struct stat info {};
    if (::stat(path.native().c_str(), &info) != 0)
        return ReadFailure{forgekit::strerrorText(errno)};
    if (S_ISDIR(info.st_mode))
        return ReadFailure{forgekit::strerrorText(EISDIR)};
    if (!S_ISREG(info.st_mode))
        return ReadFailure{QStringLiteral("not a regular file")};
    if (info.st_size > AppDelegate::maximumLinkFileBytes)
        return NoAddress{
            QStringLiteral("the file is larger than %1 bytes").arg(AppDelegate::maximumLinkFileBytes)};
    const auto bytes = forgekit::readRegularFile(path, AppDelegate::maximumLinkFileBytes);
    if (!bytes)
        return ReadFailure{QStringLiteral("the file could not be read")};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return ReadFailure{QStringLiteral("the file is not UTF-8 text")};
    return text;
}

} // namespace

void AppDelegate::runningApplicationsChanged(const platform::RunningApplicationList& old,
                                             const platform::RunningApplicationList& now) {
    // A copy: ending or starting an item can change the list.
    const StartupManager::ItemList items = startupManager().startupItems();

    for (const auto& ended : old) {
        if (std::find(now.begin(), now.end(), ended) != now.end())
            continue;
        for (const auto& item : items) {
            if (item->app() && item->app()->pid() == ended->pid()) {
                item->markAppTerminated();
                break;
            }
        }
    }

    for (const auto& started : now) {
        const auto identifier = started->bundleIdentifier();
        if (!identifier)
            continue;
        for (const auto& item : items) {
            if (item->bundleIdentifier() != identifier)
                continue;
            item->adoptLaunchedApp(started);
            break;
        }
    }
}

void AppDelegate::applicationDidTerminate(const platform::RunningApplicationPtr& application) {
    if (!application)
        return;
    const StartupManager::ItemList items = startupManager().startupItems();
    for (const auto& item : items) {
        if (item->app() && item->app()->pid() == application->pid())
            item->markAppTerminated();
    }
}

void AppDelegate::windowDidBecomeMain(QWidget* window) {
    // Only the main window itself: a dialog or an alert may carry the same title.
    if (!WindowManager::isMainWindow(window))
        return;
    setActivationPolicy(forgekit::ActivationPolicy::regular);
    startupManager().setWindowClosed(false);
}

void AppDelegate::willCloseNotification(QWidget* window) {
    if (!WindowManager::isMainWindow(window) || !hasContentView(window))
        return;
    setActivationPolicy(forgekit::ActivationPolicy::accessory);
    startupManager().setWindowClosed(true);
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (runningForPreviews)
        return true;
    AppLogger::debug(QStringLiteral("Reopened"));
    if (QWidget* main = WindowManager::mainWindow()) {
        forgekit::activateApp();
        WindowManager::orderFrontRegardless(main);
    } else {
        WindowManager::shared().setWindowToOpen(WindowManager::mainWindowIdentifier);
    }
    return true;
}

void AppDelegate::handleInstanceRequest(const InstanceRequest& request) {
    if (request.reopen) {
        // The later start's token lets the window come forward where the desktop lets no program raise its
        // own window unasked (Wayland: Qt's plugin hands XDG_ACTIVATION_TOKEN over as it activates a window).
        if (request.activationToken)
            qputenv("XDG_ACTIVATION_TOKEN", request.activationToken->toUtf8());
        applicationShouldHandleReopen();
        // A token that no activation took is of no later use, nor for the programs started from here.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        if (request.startupId)
            forgekit::completeStartup(WindowManager::mainWindow(), request.startupId->toUtf8());
    }
    if (!request.files.isEmpty())
        openFiles(request.files);
}

void AppDelegate::openURLs(const QList<QUrl>& urls) {
    QStringList texts;
    for (const QUrl& url : urls)
        texts << url.toString();
    AppLogger::debug(QStringLiteral("Open URLs: ") + listText(texts));
    startOpeningLinkFiles(urls);
}

void AppDelegate::openFiles(const QStringList& paths) {
    AppLogger::debug(QStringLiteral("Open files: ") + listText(paths));
    QList<QUrl> urls;
    for (const QString& path : paths) {
        if (auto url = forgekit::fileURL(path))
            urls << *url;
    }
    startOpeningLinkFiles(urls);
}

void AppDelegate::startOpeningLinkFiles(const QList<QUrl>& urls) {
    forgekit::runInBackground([self = QPointer<AppDelegate>(this), urls] {
        const OpenReply reply = openLinkFiles(urls);
        forgekit::runOnMainActor([self, reply] {
            if (self)
                emit self->openReplied(reply);
        });
    });
}

AppDelegate::OpenReply AppDelegate::openLinkFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (QFileInfo(url.path()).suffix() != QStringLiteral("link"))
            continue;
        const auto contents = readLinkFile(url);
        if (const auto* failure = std::get_if<ReadFailure>(&contents)) {
            AppLogger::fault(QStringLiteral("Failed to open URL ") + url.toString() + QStringLiteral(": ") +
                             failure->description);
            return OpenReply::failure;
        }
        // Nothing to open, which is no failure of the request; the user learns why from the log.
        const auto* text = std::get_if<QString>(&contents);
        const auto address = text ? forgekit::url(*text) : std::nullopt;
        if (!address) {
            const QString reason = text ? whyNoAddress(*text) : std::get<NoAddress>(contents).reason;
            AppLogger::error(QStringLiteral("Nothing to open in ") + url.toString() + QStringLiteral(":"),
                             reason);
            continue;
        }
        // The address reaches its handler as one argument that cannot be taken for an option.
        platform::Workspace::shared()->open(*address);
    }
    return OpenReply::success;
}

} // namespace dawnbox
