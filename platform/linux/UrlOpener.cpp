#include "platform/linux/UrlOpener.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "platform/MimeApps.h"
#include "platform/linux/DetachedLaunch.h"

#include <QDir>
#include <QMimeDatabase>

namespace platform {

using forgekit::FilePath;

namespace {

// The MIME type of the file and those it derives from, most specific first.
QStringList typesOfFile(const FilePath& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path.string());
    if (!type.isValid())
        return {};
    QStringList types{type.name()};
    for (const QString& ancestor : type.allAncestors()) {
        if (!types.contains(ancestor))
            types << ancestor;
    }
    return types;
}

std::optional<DesktopEntryFile> handlerForFile(const FilePath& path) {
    for (const QString& type : typesOfFile(path)) {
        if (auto entry = MimeApps::defaultApplication(type))
            return entry;
    }
    return std::nullopt;
}

FilePath absolute(const FilePath& path) {
    if (path.isAbsolute())
        return path;
    return FilePath(QDir::current().absoluteFilePath(path.string()));
}

} // namespace

UrlOpener::UrlOpener(FilePath fallbackProgram)
    : m_fallbackProgram(std::move(fallbackProgram)) {}

bool UrlOpener::open(const QUrl& url) const {
    if (!url.isValid() || url.isRelative())
        return false;
    if (url.isLocalFile())
        return openFile(FilePath(url.toLocalFile()));
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return false;
    if (const auto handler = MimeApps::defaultApplication(MimeApps::schemeHandlerType(url.scheme()))) {
        if (auto arguments = handler->entry.execArguments({url}))
            return launchHandler(*handler, std::move(*arguments), text);
    }
    return launchFallback(text);
}

bool UrlOpener::openFile(const FilePath& path) const {
    if (path.isEmpty())
        return false;
    // Absolute, so that the path can never be read as an option.
    const FilePath file = absolute(path);
    if (!file.exists())
        return false;
    const QUrl url = QUrl::fromLocalFile(file.string());
    if (const auto handler = handlerForFile(file)) {
        if (auto arguments = handler->entry.execArguments({url}))
            return launchHandler(*handler, std::move(*arguments), file.string());
    }
    return launchFallback(file.string());
}

bool UrlOpener::openWith(const DesktopEntryFile& application, const QUrl& url) const {
    if (!url.isValid() || url.isRelative())
        return false;
    QUrl target = url;
    QString targetArgument;
    if (url.isLocalFile()) {
        const FilePath file = absolute(FilePath(url.toLocalFile()));
        if (!file.exists())
            return false;
        target = QUrl::fromLocalFile(file.string());
        targetArgument = file.string();
    } else {
        targetArgument = url.toString(QUrl::FullyEncoded);
        if (targetArgument.isEmpty() || targetArgument.startsWith(QLatin1Char('-')))
            return false;
    }
    auto arguments = application.entry.execArguments({target});
    return arguments && launchHandler(application, std::move(*arguments), targetArgument);
}

std::optional<DesktopEntryFile> UrlOpener::defaultApplication(const QUrl& url) const {
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (url.isLocalFile())
        return handlerForFile(absolute(FilePath(url.toLocalFile())));
    return MimeApps::defaultApplication(MimeApps::schemeHandlerType(url.scheme()));
}

bool UrlOpener::launchHandler(const DesktopEntryFile& handler, QStringList arguments,
                              const QString& targetArgument) const {
    if (targetArgument.startsWith(QLatin1Char('-')))
        return false;
    // An Exec line without a field code for the target gets it as its last argument, as xdg-open does.
    if (arguments == handler.entry.execArguments({}))
        arguments.append(targetArgument);
    const auto request = DetachedLaunch::requestForEntry(handler.entry, arguments, handler.path);
    return request && DetachedLaunch::start(*request);
}

bool UrlOpener::launchFallback(const QString& targetArgument) const {
    if (targetArgument.startsWith(QLatin1Char('-')) || !m_fallbackProgram.exists())
        return false;
    DetachedLaunch::Request request;
    request.program = m_fallbackProgram;
    request.arguments = {m_fallbackProgram.string(), targetArgument};
    request.environment = forgekit::Process::currentEnvironmentEntries();
    return static_cast<bool>(DetachedLaunch::start(request));
}

} // namespace platform
