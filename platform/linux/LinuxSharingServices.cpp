/*
 * Turns a list of shared items into the services a Linux desktop can offer for them, and carries
 * one out. Both servicesFor and perform first convert the list with SharingItems::from, so an
 * empty conversion offers nothing and performs nothing. Copying uses the Qt clipboard; opening and
 * showing in the file manager go through the workspace, which is looked up again at each use.
 * Email starts the configured mail helper as a detached process, and it is offered only while that
 * helper resolves.
 */
#include "platform/linux/LinuxSharingServices.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DetachedLaunch.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

// Every URL is opened even after one fails, because the call comes before `&& all`; the result is
// true only when each one opened.
bool openEach(Workspace& workspace, const std::vector<QUrl>& urls) {
    bool all = true;
    for (const QUrl& url : urls)
        all = workspace.open(url) && all;
    return all;
}

} // namespace

LinuxSharingServices::LinuxSharingServices()
    : LinuxSharingServices(Options{}) {}

LinuxSharingServices::LinuxSharingServices(Options options)
    : m_options(std::move(options)) {}

std::shared_ptr<Workspace> LinuxSharingServices::workspace() const {
    return m_options.workspace ? m_options.workspace : Workspace::shared();
}

std::vector<SharingService> LinuxSharingServices::servicesFor(const QVariantList& list) {
    const SharingItems items = SharingItems::from(list);
    std::vector<SharingService> services;
    if (items.isEmpty())
        return services;
    // Copy is offered for any non-empty items, including plain text alone; open and show need
    // URLs.
    services.push_back({SharingService::Kind::copy, QStringLiteral("Copy")});
    if (!items.files.empty() || !items.links.empty())
        services.push_back({SharingService::Kind::open, openTitle(items)});
    if (!items.files.empty())
        services.push_back({SharingService::Kind::showInFileManager, QStringLiteral("Show in File Manager")});
    // The helper is resolved on each call, so one installed or removed while the program runs
    // changes the offer at once.
    if (DetachedLaunch::resolve(QStringList{m_options.mailHelper}))
        services.push_back({SharingService::Kind::email, QStringLiteral("Email")});
    return services;
}

QString LinuxSharingServices::openTitle(const SharingItems& items) const {
    // One file or link: name the application that will open it, when there is one by name.
    if (items.files.size() + items.links.size() == 1) {
        // With exactly one URL, a file is taken when there is one; otherwise the single link is
        // taken.
        const QUrl url = items.files.empty() ? items.links.front() : items.files.front();
        if (const auto entryPath = workspace()->defaultApplicationFor(url)) {
            if (const auto entry = DesktopEntry::load(*entryPath); entry && !entry->name().isEmpty())
                return QStringLiteral("Open with %1").arg(entry->name());
        }
    }
    return QStringLiteral("Open");
}

bool LinuxSharingServices::perform(const SharingService& service, const QVariantList& list) {
    const SharingItems items = SharingItems::from(list);
    if (items.isEmpty())
        return false;
    bool handedOver = false;
    switch (service.kind) {
    case SharingService::Kind::copy:
        handedOver = copy(items);
        break;
    case SharingService::Kind::open:
        handedOver = open(items);
        break;
    case SharingService::Kind::showInFileManager:
        handedOver = showInFileManager(items);
        break;
    case SharingService::Kind::email:
        handedOver = email(items);
        break;
    }
    // Every kind that fails is logged with the service's title before false is returned.
    if (!handedOver)
        AppLogger::error(QStringLiteral("Sharing with \"%1\" failed").arg(service.title));
    return handedOver;
}

bool LinuxSharingServices::copy(const SharingItems& items) const {
    // The clipboard needs a GUI application; under a core-only application copying fails.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // The clipboard takes ownership of the data once setMimeData is called.
    auto* data = new QMimeData;
    QList<QUrl> urls(items.files.begin(), items.files.end());
    urls.append(QList<QUrl>(items.links.begin(), items.links.end()));
    if (!urls.isEmpty())
        data->setUrls(urls);
    // Plain text is always set, so targets that accept only text still receive something.
    data->setText(items.plainText());
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool LinuxSharingServices::open(const SharingItems& items) const {
    const std::shared_ptr<Workspace> target = workspace();
    // Starts false when there is nothing to open. Files open first, and each is tried even after a
    // failure.
    bool all = !items.files.empty() || !items.links.empty();
    for (const QUrl& file : items.files)
        all = target->openFile(FilePath(file.toLocalFile())) && all;
    // The links are opened even when a file failed, since openEach runs before `&& all`.
    return openEach(*target, items.links) && all;
}

bool LinuxSharingServices::showInFileManager(const SharingItems& items) const {
    if (items.files.empty())
        return false;
    // Nobody waits for the outcome: the log says what could not be shown.
    workspace()->activateFileViewerSelecting(items.files, [](const std::optional<WorkspaceError>& error) {
        if (error)
            forgekit::AppLogger::fault(QStringLiteral("Failed to show the files in the file manager:"),
                                       error->description());
    });
    // True here means only that the request was handed over; the real outcome reaches only the
    // log.
    return true;
}

bool LinuxSharingServices::email(const SharingItems& items) const {
    // Resolved again at use, so the helper found when the services were listed may have gone
    // since.
    const auto start = DetachedLaunch::resolve(QStringList{m_options.mailHelper});
    if (!start)
        return false;
    DetachedLaunch::Request request;
    request.program = start->program;
    request.arguments = {QFile::decodeName(QByteArray::fromStdString(start->arguments.front())),
                         QStringLiteral("--utf8")};
    // Each value follows its option, so no item is ever read as an option; file paths are absolute anyway.
    QStringList body;
    // Links come first and then texts, joined by newlines: one link and one text give
    // "link\ntext".
    for (const QUrl& link : items.links)
        body << link.toString();
    for (const QString& text : items.texts)
        body << text;
    if (!body.isEmpty())
        request.arguments << QStringLiteral("--body") << body.join(QLatin1Char('\n'));
    // Each file is passed in its own --attach argument.
    for (const QUrl& file : items.files)
        request.arguments << QStringLiteral("--attach") << file.toLocalFile();
    request.environment = forgekit::Process::currentEnvironmentEntries();
    const DetachedLaunch::Result result = DetachedLaunch::start(request);
    return static_cast<bool>(result);
}

} // namespace platform
