#include "platform/linux/UrlOpener.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/MimeApps.h"
#include "platform/linux/ProcFs.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <cerrno>
#include <ctime>
#include <unistd.h>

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

WorkspaceError failure(const QString& message, int errorNumber = 0) {
    return WorkspaceError{WorkspaceError::Kind::openFailed, errorNumber, message};
}

// The application as the user chose it: its name, else its entry's path.
QString applicationTitle(const DesktopEntryFile& application) {
    const QString name = application.entry.name();
    return name.isEmpty() ? application.path.string() : name;
}

FilePath absolute(const FilePath& path) {
    if (path.isAbsolute())
        return path;
    return FilePath(QDir::current().absoluteFilePath(path.string()));
}

// The last component of a program path given as an argument.
QByteArray baseName(const QByteArray& argument) {
    const qsizetype slash = argument.lastIndexOf('/');
    return slash < 0 ? argument : argument.mid(slash + 1);
}

// Whether a process with `arguments` is one of the opener's own steps rather than what it opens: the opener
// (`opener`, or any of the freedesktop scripts its lookup runs) or a desktop's own opening tool, which hands
// the target on and ends. A script counts by the script its interpreter runs.
bool isOpenerStep(const std::vector<QByteArray>& arguments, const QByteArray& opener) {
    static const QList<QByteArray> tools = {"gio",        "gvfs-open", "gnome-open",        "kde-open",
                                            "kde-open5",  "kde-open6", "kioclient",         "kioclient5",
                                            "kioclient6", "kfmclient", "exo-open",          "mate-open",
                                            "mimeopen",   "which",     "enlightenment_open"};
    static const QList<QByteArray> interpreters = {"sh", "bash", "dash", "zsh", "ksh", "perl", "python3"};
    const auto isStep = [&](const QByteArray& argument) {
        const QByteArray name = baseName(argument);
        return name == opener || name.startsWith("xdg-") || tools.contains(name);
    };
    if (arguments.empty())
        return false;
    if (isStep(arguments[0]))
        return true;
    return arguments.size() > 1 && interpreters.contains(baseName(arguments[0])) && isStep(arguments[1]);
}

// Seconds since boot, on the clock /proc gives process starts in.
double secondsSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Whether a program of the opener's session `session` that is none of the opener's steps (the opener named
// `opener` among them) has run for `settleMilliseconds`: the application the opener found, run in the
// foreground.
bool runsAnApplication(pid_t session, const QByteArray& opener, int settleMilliseconds) {
    static const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double now = secondsSinceBoot();
    // The opener leads its session itself: it counts too, once it has replaced itself by what it found.
    for (const pid_t pid : ProcFs::allProcessIds()) {
        const auto stat = ProcFs::stat(pid);
        if (!stat || stat->session != session)
            continue;
        if ((now - static_cast<double>(stat->startTicks) / ticksPerSecond) * 1000.0 < settleMilliseconds)
            continue;
        const auto arguments = ProcFs::readArguments(pid);
        // One that has ended, or cannot be read, says nothing.
        if (!arguments.empty() && !isOpenerStep(arguments, opener))
            return true;
    }
    return false;
}

} // namespace

UrlOpener::UrlOpener(FilePath fallbackProgram, int fallbackVerdictMilliseconds, int handlerSettleMilliseconds)
    : m_fallbackProgram(std::move(fallbackProgram))
    , m_fallbackVerdictMilliseconds(fallbackVerdictMilliseconds)
    , m_handlerSettleMilliseconds(handlerSettleMilliseconds) {}

bool UrlOpener::open(const QUrl& url) const {
    return !openUrl(url, false);
}

bool UrlOpener::openFile(const FilePath& path) const {
    return !openPath(path, false);
}

bool UrlOpener::openWith(const DesktopEntryFile& application, const QUrl& url) const {
    return !openUrlWith(application, url);
}

UrlOpener::Outcome UrlOpener::openReporting(const QUrl& url, bool awaitFallback) const {
    return openUrl(url, awaitFallback);
}

UrlOpener::Outcome UrlOpener::openFileReporting(const FilePath& path, bool awaitFallback) const {
    return openPath(path, awaitFallback);
}

UrlOpener::Outcome UrlOpener::openWithReporting(const DesktopEntryFile& application, const QUrl& url) const {
    return openUrlWith(application, url);
}

UrlOpener::Outcome UrlOpener::openUrl(const QUrl& url, bool awaitFallback) const {
    if (!url.isValid() || url.isRelative())
        return failure(QStringLiteral("\"") + url.toString() +
                       QStringLiteral("\" is no URL that can be opened"));
    if (url.isLocalFile())
        return openPath(FilePath(url.toLocalFile()), awaitFallback);
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return failure(QStringLiteral("\"") + text + QStringLiteral("\" is no URL that can be opened"));
    if (const auto handler = MimeApps::defaultApplication(MimeApps::schemeHandlerType(url.scheme()))) {
        if (auto arguments = handler->entry.execArguments({url}))
            return launchHandler(*handler, std::move(*arguments), text);
    }
    return launchFallback(text, awaitFallback);
}

UrlOpener::Outcome UrlOpener::openPath(const FilePath& path, bool awaitFallback) const {
    if (path.isEmpty())
        return failure(QStringLiteral("No file to open"));
    // Absolute, so that the path can never be read as an option.
    const FilePath file = absolute(path);
    if (!file.exists())
        return failure(QStringLiteral("No file at ") + file.string(), ENOENT);
    const QUrl url = QUrl::fromLocalFile(file.string());
    if (const auto handler = handlerForFile(file)) {
        if (auto arguments = handler->entry.execArguments({url}))
            return launchHandler(*handler, std::move(*arguments), file.string());
    }
    return launchFallback(file.string(), awaitFallback);
}

UrlOpener::Outcome UrlOpener::openUrlWith(const DesktopEntryFile& application, const QUrl& url) const {
    if (!url.isValid() || url.isRelative())
        return failure(QStringLiteral("\"") + url.toString() +
                       QStringLiteral("\" is no URL that can be opened"));
    QUrl target = url;
    QString targetArgument;
    if (url.isLocalFile()) {
        const FilePath file = absolute(FilePath(url.toLocalFile()));
        if (!file.exists())
            return failure(QStringLiteral("No file at ") + file.string(), ENOENT);
        target = QUrl::fromLocalFile(file.string());
        targetArgument = file.string();
    } else {
        targetArgument = url.toString(QUrl::FullyEncoded);
        if (targetArgument.isEmpty() || targetArgument.startsWith(QLatin1Char('-')))
            return failure(QStringLiteral("\"") + targetArgument +
                           QStringLiteral("\" is no URL that can be opened"));
    }
    auto arguments = application.entry.execArguments({target});
    if (!arguments)
        return failure(QStringLiteral("The Exec line of ") + application.path.string() +
                       QStringLiteral(" cannot be run"));
    return launchHandler(application, std::move(*arguments), targetArgument);
}

std::optional<DesktopEntryFile> UrlOpener::defaultApplication(const QUrl& url) const {
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    if (url.isLocalFile())
        return handlerForFile(absolute(FilePath(url.toLocalFile())));
    return MimeApps::defaultApplication(MimeApps::schemeHandlerType(url.scheme()));
}

UrlOpener::Outcome UrlOpener::launchHandler(const DesktopEntryFile& handler, QStringList arguments,
                                            const QString& targetArgument) const {
    if (targetArgument.startsWith(QLatin1Char('-')))
        return failure(QStringLiteral("\"") + targetArgument + QStringLiteral("\" cannot be opened"));
    // An application whose Exec line takes no file or URL (a terminal, say) would start without it, or take
    // it for something else: the open would seem to succeed and open nothing. Whether it was chosen or is the
    // default application of the file or URL.
    if (arguments == handler.entry.execArguments({}))
        return failure(applicationTitle(handler) + QStringLiteral(" cannot open ") + targetArgument +
                       QStringLiteral(": it takes no file or URL to open"));
    const auto request = DetachedLaunch::requestForEntry(handler.entry, arguments, handler.path);
    if (!request)
        return failure(request.failure().text,
                       request.failure().refused ? ENOENT : request.failure().errorNumber);
    const auto started = DetachedLaunch::start(*request);
    if (!started)
        return failure(QStringLiteral("Failed to launch ") + request->program.string() +
                           QStringLiteral(": ") + forgekit::strerrorText(started.errorNumber),
                       started.errorNumber);
    return std::nullopt;
}

UrlOpener::Outcome UrlOpener::launchFallback(const QString& targetArgument, bool awaitVerdict) const {
    if (targetArgument.startsWith(QLatin1Char('-')))
        return failure(QStringLiteral("\"") + targetArgument + QStringLiteral("\" cannot be opened"));
    if (!m_fallbackProgram.exists())
        return WorkspaceError{WorkspaceError::Kind::noHandler, ENOENT,
                              QStringLiteral("No application opens ") + targetArgument +
                                  QStringLiteral(", and ") + m_fallbackProgram.string() +
                                  QStringLiteral(" is not installed")};
    DetachedLaunch::Request request;
    request.program = m_fallbackProgram;
    request.arguments = {m_fallbackProgram.string(), targetArgument};
    request.environment = forgekit::Process::currentEnvironmentEntries();
    const QString opener = m_fallbackProgram.lastComponent() ? m_fallbackProgram.lastComponent()->string()
                                                             : m_fallbackProgram.string();
    if (awaitVerdict) {
        request.awaitEndMilliseconds = m_fallbackVerdictMilliseconds;
        request.answeredWhileRunning = [name = QFile::encodeName(opener),
                                        settle = m_handlerSettleMilliseconds](pid_t, pid_t session) {
            return runsAnApplication(session, name, settle);
        };
    }
    const DetachedLaunch::Result started = DetachedLaunch::start(request);
    if (!started)
        return failure(QStringLiteral("Failed to launch ") + m_fallbackProgram.string() +
                           QStringLiteral(": ") + forgekit::strerrorText(started.errorNumber),
                       started.errorNumber);
    if (!awaitVerdict || started.answeredWhileRunning || started.exitStatus == 0)
        return std::nullopt;
    // Still deciding when the time was up: however slow the machine, that is no success.
    if (!started.exitStatus)
        return failure(opener + QStringLiteral(" gave no answer for ") + targetArgument +
                       QStringLiteral(" within %1 s").arg(m_fallbackVerdictMilliseconds / 1000.0));
    // xdg-open's answer when it knows no way to open the target.
    constexpr int noMethodStatus = 3;
    if (*started.exitStatus == noMethodStatus)
        return WorkspaceError{WorkspaceError::Kind::noHandler, 0,
                              QStringLiteral("No application opens ") + targetArgument +
                                  QStringLiteral(" (") + opener + QStringLiteral(" found none)")};
    return WorkspaceError{WorkspaceError::Kind::openFailed, 0,
                          opener + QStringLiteral(" could not open ") + targetArgument +
                              QStringLiteral(" (exit status %1)").arg(*started.exitStatus)};
}

} // namespace platform
