#include "platform/linux/LinuxWorkspace.h"

#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/InstalledApplications.h"
#include "platform/linux/LinuxRunningApplication.h"
#include "platform/linux/LinuxRunningApplicationsMonitor.h"
#include "platform/linux/MimeApps.h"
#include "platform/linux/ProcFs.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

using forgekit::FilePath;

namespace {

const QByteArray desktopFileVariable = QByteArray(DetachedLaunch::desktopFileVariable) + '=';
const QByteArray desktopFilePidVariable = QByteArray(DetachedLaunch::desktopFilePidVariable) + '=';

// How long the matchers of the known entries serve before they are made again: an entry's program can be
// changed or moved by an update.
constexpr std::chrono::seconds matchersLifetime{30};

// The path with every symbolic link resolved; none when something on the way is missing.
std::optional<FilePath> resolved(const FilePath& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path.native(), error);
    if (error)
        return std::nullopt;
    return FilePath(canonical.string());
}

WorkspaceError makeError(WorkspaceError::Kind kind, const QString& message, int errorNumber = 0) {
    return WorkspaceError{kind, errorNumber, message};
}

// The entry's launch variables in a process's environment: the entry's path, when the process is the one
// launched (not one of its descendants, which inherit the variables).
std::optional<FilePath> launchedEntry(pid_t pid, const std::vector<QByteArray>& environment) {
    std::optional<QByteArray> entry;
    std::optional<QByteArray> launchedPid;
    for (const QByteArray& variable : environment) {
        if (!entry && variable.startsWith(desktopFileVariable))
            entry = variable.mid(desktopFileVariable.size());
        else if (!launchedPid && variable.startsWith(desktopFilePidVariable))
            launchedPid = variable.mid(desktopFilePidVariable.size());
    }
    if (!entry || entry->isEmpty() || !launchedPid)
        return std::nullopt;
    bool ok = false;
    if (launchedPid->toLongLong(&ok) != pid || !ok)
        return std::nullopt;
    return FilePath(entry->toStdString());
}

// The environment of a user process. While a process replaces its program the kernel shows it as empty for a
// moment; a read then is tried again.
std::vector<QByteArray> environmentOf(pid_t pid) {
    for (int attempt = 0;; ++attempt) {
        auto environment = ProcFs::readEnvironment(pid);
        if (!environment.empty() || attempt == 3 || !ProcFs::exists(pid))
            return environment;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

LinuxWorkspace::LinuxWorkspace(UrlOpener urlOpener, FileViewer::BusProvider fileManagerBus)
    : m_urlOpener(urlOpener)
    , m_fileViewer(std::move(urlOpener), std::move(fileManagerBus)) {}

LinuxWorkspace::~LinuxWorkspace() {
    // The monitor lives on the main thread; the last reference to the workspace may go elsewhere.
    if (m_monitor)
        m_monitor->deleteLater();
}

void LinuxWorkspace::openApplication(const FilePath& path, const OpenConfiguration& configuration,
                                     OpenCompletion completion) {
    // Desktop entries have no way to start an application hidden or in the background: hiding is asked of
    // the running application afterwards.
    Q_UNUSED(configuration);
    auto self = shared_from_this();
    forgekit::runInBackground([self, path, completion = std::move(completion)] {
        auto [application, error] = self->launch(path);
        if (completion)
            completion(application, error);
    });
}

std::pair<RunningApplicationPtr, std::optional<WorkspaceError>> LinuxWorkspace::launch(const FilePath& path) {
    using Kind = WorkspaceError::Kind;
    const QString shown = path.string();
    const auto entry = DesktopEntry::load(path);
    if (!entry) {
        if (!path.exists()) {
            // A link whose target is gone names what is missing.
            std::error_code error;
            const auto target = std::filesystem::read_symlink(std::filesystem::path(path.native()), error);
            const QString missing = error
                                        ? QString()
                                        : QStringLiteral(": it links to ") +
                                              QFile::decodeName(QByteArray::fromStdString(target.native())) +
                                              QStringLiteral(", which does not exist");
            return {nullptr, makeError(Kind::entryNotFound,
                                       QStringLiteral("No application at ") + shown + missing, ENOENT)};
        }
        return {nullptr, makeError(Kind::entryNotFound, shown + QStringLiteral(" is not a desktop entry"))};
    }
    if (entry->type() != QStringLiteral("Application"))
        return {nullptr,
                makeError(Kind::notAnApplication, shown + QStringLiteral(" is not an application entry"))};

    const auto identifier = bundleIdentifier(path);
    const auto entryLock = launchLock(identifier.value_or(path.string()));
    std::lock_guard launching(*entryLock);
    if (identifier) {
        // What we launched ourselves is known without a scan, which could miss a process that is just
        // replacing its program.
        std::shared_ptr<LinuxRunningApplication> oldest;
        {
            std::lock_guard lock(m_registryMutex);
            for (const auto& [pid, weak] : m_registry) {
                const auto known = weak.lock();
                if (known && known->bundleIdentifier() == identifier && !known->isTerminated() &&
                    (!oldest || known->startTicks() < oldest->startTicks()))
                    oldest = known;
            }
        }
        if (oldest)
            return {oldest, std::nullopt};
        // What the watch of running applications knows, brought up to date: it reads only what started since
        // its last look (every process only when an entry was learnt since).
        for (const auto& running : watchApplications(false)) {
            if (running->bundleIdentifier() == identifier && !running->isTerminated())
                return {running, std::nullopt};
        }
    }
    if (!entry->exec())
        return {nullptr, makeError(Kind::noExec, shown + QStringLiteral(" has no Exec line"))};
    const auto arguments = entry->execArguments();
    if (!arguments)
        return {nullptr, makeError(Kind::noExec, QStringLiteral("The Exec line of ") + shown +
                                                     QStringLiteral(" cannot be run"))};
    const auto request = DetachedLaunch::requestForEntry(*entry, *arguments, resolved(path).value_or(path));
    if (!request)
        return {nullptr, request.failure().refused ? makeError(Kind::refused, request.failure().text)
                                                   : makeError(Kind::launchFailed, request.failure().text,
                                                               request.failure().errorNumber)};
    // What the program does in its first moments is the launch's outcome: the launch watches them.
    auto watched = *request;
    watched.watchEarlyEndMilliseconds = m_earlyEndMilliseconds.load();
    const auto started = DetachedLaunch::start(watched);
    if (!started)
        return {nullptr, makeError(Kind::launchFailed,
                                   QStringLiteral("Failed to launch ") + arguments->front() +
                                       QStringLiteral(": ") + forgekit::strerrorText(started.errorNumber),
                                   started.errorNumber)};
    // The process may have ended already (a launcher that hands over to a running instance): it is given all
    // the same, as terminated.
    const auto startTicks = started.startTicks ? started.startTicks : ProcFs::startTicks(started.pid);
    return {application(started.pid, startTicks, identifier.value_or(QString()), true, started.earlyEnd),
            std::nullopt};
}

std::shared_ptr<std::mutex> LinuxWorkspace::launchLock(const QString& key) {
    std::lock_guard lock(m_launchesMutex);
    std::erase_if(m_launches, [](const auto& item) { return item.second.expired(); });
    auto& slot = m_launches[key];
    auto held = slot.lock();
    if (!held) {
        held = std::make_shared<std::mutex>();
        slot = held;
    }
    return held;
}

RunningApplicationList LinuxWorkspace::runningApplications(const QString& bundleIdentifier) {
    if (bundleIdentifier.isEmpty())
        return {};
    bool known = false;
    {
        std::lock_guard lock(m_knownMutex);
        known = m_knownEntries.count(bundleIdentifier) != 0;
    }
    if (!known) {
        if (const auto installed = findDesktopEntry(bundleIdentifier))
            learn(bundleIdentifier, installed->path);
    }
    return applications(scan(bundleIdentifier));
}

RunningApplicationList LinuxWorkspace::runningApplications() {
    return applications(scan(std::nullopt));
}

RunningApplicationPtr LinuxWorkspace::runningApplication(pid_t pid) {
    const auto ticks = ProcFs::startTicks(pid);
    if (!ticks)
        return nullptr;
    {
        std::lock_guard lock(m_registryMutex);
        const auto existing = m_registry.find(pid);
        if (existing != m_registry.end()) {
            auto application = existing->second.lock();
            if (application && application->startTicks() == ticks && !application->isTerminated())
                return application;
        }
    }
    const auto allMatchers = matchers(std::nullopt);
    std::optional<Found> found;
    {
        std::lock_guard lock(m_factsMutex);
        ProcessFacts* facts = factsLocked(pid);
        found = facts ? classify(pid, *facts, allMatchers) : std::nullopt;
        if (found && found->byExecutable) {
            // A child of the application's own process is part of it, not an application of its own.
            ProcessFacts* parentFacts = factsLocked(found->parent);
            const auto parent =
                parentFacts ? classify(found->parent, *parentFacts, allMatchers) : std::nullopt;
            if (parent && parent->byExecutable && parent->bundleIdentifier == found->bundleIdentifier)
                return nullptr;
        }
    }
    if (!found)
        return nullptr;
    return application(pid, found->startTicks, found->bundleIdentifier, false);
}

std::optional<QString> LinuxWorkspace::bundleIdentifier(const FilePath& path) {
    const auto target = resolved(path);
    if (!target || !target->native().ends_with(".desktop"))
        return std::nullopt;
    struct stat info {};
    if (::stat(target->native().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const QString identifier = DesktopEntry::idForPath(*target);
    if (identifier.isEmpty())
        return std::nullopt;
    learn(identifier, *target);
    return identifier;
}

std::optional<FilePath> LinuxWorkspace::defaultApplicationFor(const QUrl& url) {
    const auto handler = m_urlOpener.defaultApplication(url);
    return handler ? std::optional<FilePath>(handler->path) : std::nullopt;
}

std::optional<QString> LinuxWorkspace::applicationName(const FilePath& path) {
    const auto entry = DesktopEntry::load(path);
    if (!entry || entry->name().isEmpty())
        return std::nullopt;
    return entry->name();
}

std::optional<QString> LinuxWorkspace::applicationIcon(const FilePath& path) {
    const auto entry = DesktopEntry::load(path);
    if (!entry || !entry->icon() || entry->icon()->isEmpty())
        return std::nullopt;
    return entry->icon();
}

std::optional<FilePath> LinuxWorkspace::defaultApplicationForContentType(const QString& mimeType) {
    const auto handler = MimeApps::defaultApplication(mimeType);
    return handler ? std::optional<FilePath>(handler->path) : std::nullopt;
}

std::vector<InstalledApplication> LinuxWorkspace::installedApplications() {
    std::vector<InstalledApplication> applications;
    for (DesktopEntryFile& file : platform::installedApplications())
        applications.push_back(InstalledApplication{std::move(file.id), std::move(file.path),
                                                    file.entry.name(), file.entry.genericName(),
                                                    file.entry.icon()});
    return applications;
}

bool LinuxWorkspace::open(const QUrl& url) {
    return m_urlOpener.open(url);
}

bool LinuxWorkspace::openFile(const FilePath& path) {
    return m_urlOpener.openFile(path);
}

bool LinuxWorkspace::open(const std::vector<QUrl>& urls, const QUrl& application) {
    return !openAll(urls, application, false);
}

void LinuxWorkspace::openReporting(const QUrl& url, OpenResultCompletion completion) {
    auto self = shared_from_this();
    forgekit::runInBackground([self, url, completion = std::move(completion)] {
        const auto error = self->m_urlOpener.openReporting(url);
        if (completion)
            completion(error);
    });
}

void LinuxWorkspace::openReporting(const std::vector<QUrl>& urls, const QUrl& application,
                                   OpenResultCompletion completion) {
    auto self = shared_from_this();
    forgekit::runInBackground([self, urls, application, completion = std::move(completion)] {
        const auto error = self->openAll(urls, application, true);
        if (completion)
            completion(error);
    });
}

std::optional<WorkspaceError> LinuxWorkspace::openAll(const std::vector<QUrl>& urls, const QUrl& application,
                                                      bool awaitVerdict) {
    std::optional<DesktopEntryFile> chosen;
    if (!application.isEmpty()) {
        QString problem;
        const FilePath path(application.toLocalFile());
        if (!application.isLocalFile()) {
            problem = QStringLiteral("not a file");
        } else if (auto entry = DesktopEntry::load(path); !entry) {
            problem = path.exists() ? QStringLiteral("not a desktop entry") : QStringLiteral("not found");
        } else if (entry->type() != QStringLiteral("Application")) {
            problem = QStringLiteral("not an application entry");
        } else if (!entry->execArguments()) {
            problem = QStringLiteral("no usable Exec line");
        } else {
            chosen = DesktopEntryFile{DesktopEntry::idForPath(path), path, std::move(*entry)};
        }
        // The files still open, with what the desktop would use for them.
        if (!chosen)
            forgekit::AppLogger::fault(QStringLiteral("Cannot open with ") + application.toString() +
                                           QStringLiteral(", using the default application:"),
                                       problem);
    }
    std::optional<WorkspaceError> first;
    for (const QUrl& url : urls) {
        auto error = chosen ? m_urlOpener.openWithReporting(*chosen, url)
                            : m_urlOpener.openReporting(url, awaitVerdict);
        if (error && !first)
            first = std::move(error);
    }
    return first;
}

void LinuxWorkspace::activateFileViewerSelecting(const std::vector<QUrl>& urls,
                                                 OpenResultCompletion completion) {
    forgekit::runInBackground([viewer = m_fileViewer, urls, completion = std::move(completion)] {
        std::optional<WorkspaceError> failure;
        viewer.show(urls, &failure);
        if (completion)
            completion(failure);
    });
}

RunningApplicationsMonitor& LinuxWorkspace::runningApplicationsMonitor() {
    if (!m_monitor) {
        std::weak_ptr<LinuxWorkspace> weak = weak_from_this();
        m_monitor = new LinuxRunningApplicationsMonitor([weak](bool full) {
            auto workspace = weak.lock();
            return workspace ? workspace->watchApplications(full) : RunningApplicationList{};
        });
        m_monitor->setNewsCheck([weak] {
            auto workspace = weak.lock();
            return workspace && workspace->watchMayFindNews();
        });
    }
    return *m_monitor;
}

void LinuxWorkspace::learn(const QString& bundleIdentifier, const FilePath& entryPath) {
    std::lock_guard lock(m_knownMutex);
    auto [known, added] = m_knownEntries.try_emplace(bundleIdentifier, entryPath);
    if (!added && known->second == entryPath)
        return;
    known->second = entryPath;
    ++m_knownVersion;
}

std::vector<LinuxWorkspace::ProgramMatcher>
LinuxWorkspace::matchers(const std::optional<QString>& onlyIdentifier) {
    const auto only = [&onlyIdentifier](const std::vector<ProgramMatcher>& all) {
        std::vector<ProgramMatcher> result;
        for (const ProgramMatcher& matcher : all) {
            if (!onlyIdentifier || matcher.bundleIdentifier == *onlyIdentifier)
                result.push_back(matcher);
        }
        return result;
    };
    std::map<QString, FilePath> known;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_knownMutex);
        if (m_matchersVersion == m_knownVersion &&
            std::chrono::steady_clock::now() - m_matchersMade < matchersLifetime)
            return only(m_matchers);
        known = m_knownEntries;
        version = m_knownVersion;
    }
    std::vector<ProgramMatcher> all;
    for (const auto& [identifier, path] : known) {
        const auto entry = DesktopEntry::load(path);
        const auto arguments = entry ? entry->execArguments() : std::nullopt;
        if (!arguments)
            continue;
        const auto start = DetachedLaunch::resolve(QStringList{arguments->front()});
        const auto executable = start ? resolved(start->program) : std::nullopt;
        if (!executable)
            continue;
        ProgramMatcher matcher{identifier, executable->native(), {}};
        for (qsizetype index = 1; index < arguments->size(); ++index)
            matcher.arguments.push_back(QFile::encodeName(arguments->at(index)));
        all.push_back(std::move(matcher));
    }
    auto result = only(all);
    std::lock_guard lock(m_knownMutex);
    // Kept unless an entry was learnt meanwhile (the next call makes them again).
    if (version == m_knownVersion) {
        m_matchers = std::move(all);
        m_matchersVersion = version;
        m_matchersMade = std::chrono::steady_clock::now();
    }
    return result;
}

LinuxWorkspace::ProcessFacts* LinuxWorkspace::factsLocked(pid_t pid) {
    const auto stat = ProcFs::stat(pid);
    if (!stat)
        return nullptr;
    const auto known = m_facts.find(pid);
    if (known != m_facts.end() && known->second.settled && known->second.stat.sameProgramAs(*stat))
        return &known->second;
    ProcessFacts facts = readFacts(pid, *stat);
    // Only the user's own processes are kept: the others are passed over at one read of their stat file.
    if (!facts.readable) {
        m_facts.erase(pid);
        m_passedOver = std::move(facts);
        return &m_passedOver;
    }
    return &(m_facts[pid] = std::move(facts));
}

LinuxWorkspace::ProcessFacts LinuxWorkspace::readFacts(pid_t pid, const ProcessStat& stat, bool confirm) {
    ProcessFacts facts;
    facts.stat = stat;
    facts.readable = stat.owner == ::geteuid() && !stat.kernelThread;
    if (!facts.readable)
        return facts;
    facts.launchedEntry = launchedEntry(pid, environmentOf(pid));
    if (!facts.launchedEntry)
        facts.executable = ProcFs::executablePath(pid);
    // A process that replaced its program while it was read is read again at the next look.
    if (confirm) {
        const auto after = ProcFs::stat(pid);
        facts.settled = after && after->sameProgramAs(stat);
    }
    return facts;
}

std::optional<LinuxWorkspace::Found> LinuxWorkspace::classify(pid_t pid, ProcessFacts& facts,
                                                              const std::vector<ProgramMatcher>& matchers) {
    if (pid <= 0 || !facts.readable || !facts.settled)
        return std::nullopt;
    Found found;
    found.pid = pid;
    found.parent = facts.stat.parent;
    found.startTicks = facts.stat.startTicks;
    if (facts.launchedEntry) {
        found.bundleIdentifier = DesktopEntry::idForPath(*facts.launchedEntry);
    } else {
        if (!facts.executable)
            return std::nullopt;
        for (const ProgramMatcher& matcher : matchers) {
            if (matcher.executable != facts.executable->native())
                continue;
            if (!facts.arguments)
                facts.arguments = ProcFs::readArguments(pid);
            const auto& arguments = *facts.arguments;
            if (arguments.empty() || arguments.size() - 1 < matcher.arguments.size() ||
                !std::equal(matcher.arguments.begin(), matcher.arguments.end(), arguments.begin() + 1))
                continue;
            found.bundleIdentifier = matcher.bundleIdentifier;
            found.byExecutable = true;
            break;
        }
        if (!found.byExecutable)
            return std::nullopt;
    }
    if (found.bundleIdentifier.isEmpty())
        return std::nullopt;
    return found;
}

std::vector<LinuxWorkspace::Found> LinuxWorkspace::scan(const std::optional<QString>& onlyIdentifier) {
    const auto programMatchers = matchers(onlyIdentifier);
    std::vector<Found> found;
    {
        std::lock_guard lock(m_factsMutex);
        std::set<pid_t> listed;
        for (const pid_t pid : ProcFs::allProcessIds()) {
            ProcessFacts* facts = factsLocked(pid);
            if (!facts)
                continue;
            listed.insert(pid);
            auto application = classify(pid, *facts, programMatchers);
            if (application && (!onlyIdentifier || application->bundleIdentifier == *onlyIdentifier))
                found.push_back(std::move(*application));
        }
        // Processes that have ended are forgotten.
        std::erase_if(m_facts, [&](const auto& item) { return !listed.count(item.first); });
    }
    // Of a tree of processes running the entry's program (a browser and its helpers), the root is the
    // application.
    std::set<std::pair<pid_t, QString>> byExecutable;
    for (const Found& application : found) {
        if (application.byExecutable)
            byExecutable.emplace(application.pid, application.bundleIdentifier);
    }
    std::erase_if(found, [&](const Found& application) {
        return application.byExecutable &&
               byExecutable.count({application.parent, application.bundleIdentifier});
    });
    std::sort(found.begin(), found.end(), [](const Found& left, const Found& right) {
        return std::tie(left.startTicks, left.pid) < std::tie(right.startTicks, right.pid);
    });
    return found;
}

std::shared_ptr<LinuxRunningApplication>
LinuxWorkspace::application(pid_t pid, std::optional<quint64> startTicks, const QString& bundleIdentifier,
                            bool evenIfEnded, std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch) {
    std::lock_guard lock(m_registryMutex);
    if (startTicks) {
        const auto existing = m_registry.find(pid);
        if (existing != m_registry.end()) {
            auto application = existing->second.lock();
            if (application && application->startTicks() == startTicks)
                return evenIfEnded || !application->isTerminated() ? application : nullptr;
        }
    }
    // Without a start the process is gone already: it was just launched.
    const QDateTime launchDate =
        startTicks ? ProcFs::dateFromStartTicks(*startTicks) : QDateTime::currentDateTime();
    auto application = LinuxRunningApplication::make(
        pid, startTicks, bundleIdentifier.isEmpty() ? std::nullopt : std::optional<QString>(bundleIdentifier),
        launchDate, std::move(watch));
    if (application->isTerminated() && !evenIfEnded)
        return nullptr;
    if (startTicks) {
        std::erase_if(m_registry, [](const auto& item) { return item.second.expired(); });
        m_registry[pid] = application;
    }
    return application;
}

namespace {

quint64 ticksPerSecond() {
    static const long perSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return static_cast<quint64>(perSecond);
}

// The clock ticks since boot now, as /proc gives a process's start.
quint64 ticksNow() {
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    return static_cast<quint64>(sinceBoot.tv_sec) * ticksPerSecond() +
           static_cast<quint64>(sinceBoot.tv_nsec) / (1000000000 / ticksPerSecond());
}

// Up to this many ids since the last look are tried one by one (an id that has no process costs one failed
// open); more are found in one listing of /proc.
constexpr pid_t probedIdsAtMost = 256;

// The ids of the processes started after `last` up to `newest`, which came after it in the kernel's cycle of
// ids. `probed`: tried one by one, so some may be threads.
std::vector<pid_t> processIdsAfter(pid_t last, pid_t newest, bool& probed) {
    std::vector<pid_t> ids;
    probed = newest > last && newest - last <= probedIdsAtMost;
    if (probed) {
        for (pid_t pid = last + 1; pid <= newest; ++pid)
            ids.push_back(pid);
        return ids;
    }
    // The cycle went past its end and began again at the low ids.
    const bool wrapped = newest < last;
    for (const pid_t pid : ProcFs::allProcessIds()) {
        if (wrapped ? (pid > last || pid <= newest) : (pid > last && pid <= newest))
            ids.push_back(pid);
    }
    return ids;
}

} // namespace

LinuxWorkspace::Examined LinuxWorkspace::examine(pid_t pid, const std::vector<ProgramMatcher>& matchers,
                                                 bool mayBeThread, const ProcessStat* known) {
    Examined examined;
    auto stat = ProcFs::stat(pid);
    if (!stat || stat->kernelThread || stat->owner != ::geteuid())
        return examined;
    if (known && stat->startTicks != known->startTicks)
        return examined;
    // Young, it may still be replacing the program it was forked with: it is looked at again at the next
    // look, which tells whether it did.
    const quint64 youngTicks = static_cast<quint64>(m_youngMilliseconds.load()) * ticksPerSecond() / 1000;
    const bool young = ticksNow() < stat->startTicks + youngTicks;
    if (known && stat->sameProgramAs(*known)) {
        examined.young = young;
        examined.stat = std::move(stat);
        return examined;
    }
    ProcessFacts facts = readFacts(pid, *stat, !young);
    examined.found = classify(pid, facts, matchers);
    examined.young = !examined.found && (young || !facts.settled);
    // A thread has an id of the same cycle, and /proc shows it under that id as well (not in its listing);
    // one taken for an application is dropped when it cannot be held.
    if (examined.young && mayBeThread && !forgekit::PidFd::open(pid).isValid())
        return {};
    examined.stat = std::move(stat);
    return examined;
}

void LinuxWorkspace::takeFound(std::vector<Found> found, const std::vector<ProgramMatcher>& matchers) {
    // Of a tree of processes running the entry's program (a browser and its helpers), the root is the
    // application: a process whose parent runs the same entry's program is none.
    std::erase_if(found, [&](const Found& candidate) {
        if (!candidate.byExecutable)
            return false;
        for (const Found& other : found) {
            if (other.pid == candidate.parent)
                return other.byExecutable && other.bundleIdentifier == candidate.bundleIdentifier;
        }
        for (const auto& known : m_watch.applications) {
            if (known->pid() == candidate.parent)
                return known->bundleIdentifier() == candidate.bundleIdentifier;
        }
        const auto parent = examine(candidate.parent, matchers, false).found;
        return parent && parent->byExecutable && parent->bundleIdentifier == candidate.bundleIdentifier;
    });
    for (const Found& item : found) {
        auto running = application(item.pid, item.startTicks, item.bundleIdentifier, false);
        if (running && std::find(m_watch.applications.begin(), m_watch.applications.end(), running) ==
                           m_watch.applications.end())
            m_watch.applications.push_back(std::move(running));
    }
}

RunningApplicationList LinuxWorkspace::watchApplications(bool full) {
    std::lock_guard lock(m_watchMutex);
    // Read before the processes: one that starts meanwhile is new to the next look.
    const auto newest = ProcFs::newestProcessId();
    std::uint64_t knownVersion = 0;
    {
        std::lock_guard known(m_knownMutex);
        knownVersion = m_knownVersion;
    }
    std::erase_if(m_watch.applications, [](const auto& application) { return application->isTerminated(); });
    std::vector<std::pair<pid_t, bool>> candidates;
    if (full || !newest || !m_watch.newestProcess || knownVersion != m_watch.knownVersion) {
        // Every process, once: an entry learnt since may name a program that runs already.
        m_watch.young.clear();
        for (const pid_t pid : ProcFs::allProcessIds())
            candidates.emplace_back(pid, false);
        m_watch.knownVersion = knownVersion;
    } else if (*newest != *m_watch.newestProcess) {
        bool probed = false;
        for (const pid_t pid : processIdsAfter(*m_watch.newestProcess, *newest, probed))
            candidates.emplace_back(pid, probed);
    }
    m_watch.newestProcess = newest;
    // The young ones of the last look, while they are still the same processes.
    std::vector<std::pair<pid_t, ProcessStat>> young = std::exchange(m_watch.young, {});
    if (candidates.empty() && young.empty()) {
        RunningApplicationList result(m_watch.applications.begin(), m_watch.applications.end());
        return result;
    }
    const auto allMatchers = matchers(std::nullopt);
    std::vector<Found> found;
    const auto look = [&](pid_t pid, bool mayBeThread, const ProcessStat* known) {
        Examined examined = examine(pid, allMatchers, mayBeThread, known);
        if (examined.found)
            found.push_back(std::move(*examined.found));
        else if (examined.young && examined.stat)
            m_watch.young.emplace_back(pid, std::move(*examined.stat));
    };
    for (const auto& [pid, stat] : young) {
        const auto listed = [pid = pid](const auto& candidate) {
            return candidate.first == pid;
        };
        if (std::none_of(candidates.begin(), candidates.end(), listed))
            look(pid, false, &stat);
    }
    for (const auto& [pid, mayBeThread] : candidates)
        look(pid, mayBeThread, nullptr);
    takeFound(std::move(found), allMatchers);
    std::sort(m_watch.applications.begin(), m_watch.applications.end(),
              [](const auto& left, const auto& right) {
                  return std::make_pair(left->startTicks(), left->pid()) <
                         std::make_pair(right->startTicks(), right->pid());
              });
    return RunningApplicationList(m_watch.applications.begin(), m_watch.applications.end());
}

bool LinuxWorkspace::watchMayFindNews() {
    std::unique_lock lock(m_watchMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_watch.newestProcess || !m_watch.young.empty())
        return true;
    {
        std::lock_guard known(m_knownMutex);
        if (m_knownVersion != m_watch.knownVersion)
            return true;
    }
    const auto newest = ProcFs::newestProcessId();
    return !newest || *newest != *m_watch.newestProcess;
}

RunningApplicationList LinuxWorkspace::applications(const std::vector<Found>& found) {
    RunningApplicationList result;
    for (const Found& item : found) {
        if (auto running = application(item.pid, item.startTicks, item.bundleIdentifier, false))
            result.push_back(std::move(running));
    }
    return result;
}

} // namespace platform
