#include "app/engine/ItemLauncher.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/InstalledFiles.h"
#include "Forgekit/Extensions/ProgramTrust.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ScriptRunner.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupItem.h"
#include "platform/InstalledServices.h"

#include <QFile>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>

namespace dawnbox {

ItemState ItemLauncher::state() const {
    return ItemState(m_item);
}

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

// The seconds after the launch at which a hidden application is asked again to hide: an application that
// is slow to map its windows would otherwise show the ones that appear after the first request.
constexpr double rehideDelaysSeconds[] = {1.0, 2.0, 3.0};

forgekit::PreciseDate now() {
    return forgekit::Clock::current().preciseNow();
}

// The script's path as an interpreter's one argument, byte for byte. Item paths are absolute; should one ever
// be relative and begin with "-", "./" in front keeps the interpreter from reading it as an option.
std::string scriptArgument(const FilePath& path) {
    return path.native().starts_with('-') ? "./" + path.native() : path.native();
}

// Whether the item's start is a child process, whose start checks the item right before the child begins.
bool startsAChild(StartupItemType type) {
    return type == StartupItemType::script || type == StartupItemType::binary ||
           type == StartupItemType::shortcut;
}

// Why an item must not be started.
struct LaunchRefusal {
    QString why;
    /// What stopped the check before it could tell (EMFILE at the limit of open files, say): the start then
    /// fails for that reason rather than being refused. 0 when the check refused.
    int checkError = 0;
    /// Someone else could have placed or changed what would run: the start is refused (and not retried).
    /// Otherwise it fails, as when something it runs is missing.
    bool refused = true;
};

// Why the item at `path` of `type` must not be started; none when it may. Only what nobody but the user and
// root can change runs as the user: the entry, every link on the way to the file it leads to, that file, and
// every folder above each of them (`forgekit::checkAlongPath`; the groups that could replace the system's own
// programs count as root). What another user could place or change there is theirs, and nothing on a path
// that passes can change but by the user or root. A script or binary that is no regular file (a device or a
// FIFO, or a link to one) would be read by its interpreter without end, or could not be run at all. An item
// missing where nobody else could place it is left to the launch, which says so itself. Where the check
// itself could not be made (at the limit of open files, say), the refusal names what stopped it. With
// `folders`, the walks of the item's folder and its interpreter's are those its launch made already.
//
// A child's start (`command`, in `context`) is resolved as it will run (`forgekit::resolveStart`): the item
// started as itself runs its "#!" interpreters as the kernel follows them, and where one is env, what env
// finds in the child's PATH; a script's runner or the shortcuts tool is what runs in its place; an ELF
// program's loader is loaded. Each is checked the same way; anything of it that is missing fails the start.
std::optional<LaunchRefusal>
launchRefusal(const FilePath& path, StartupItemType type, forgekit::CheckedFolders* folders = nullptr,
              const std::vector<std::string>& command = {},
              const std::optional<forgekit::StartContext>& context = std::nullopt) {
    if (path.isEmpty())
        return std::nullopt;
    const forgekit::OtherWriters accepted = forgekit::systemProgramWriters();
    const forgekit::PathCheck check =
        folders ? folders->check(path, accepted) : forgekit::checkAlongPath(path, accepted);
    if (check.missing)
        return std::nullopt;
    // What a device's mode lets others do is not the point: it never runs.
    const bool program = type == StartupItemType::script || type == StartupItemType::binary;
    if (program && check.resolved && !S_ISREG(check.info.st_mode) && !forgekit::foreignOwner(check.info))
        return LaunchRefusal{path.string() + QStringLiteral(" is not a regular file (") +
                                 forgekit::kindOfItem(check.info.st_mode) + QLatin1Char(')'),
                             check.error};
    if (check.problem) {
        // The item is the user's to move: root's folder need not hold it.
        const QString also = check.askAdministrator
                                 ? QStringLiteral(", or move the item into a folder of your own")
                                 : QString();
        return LaunchRefusal{*check.problem + also, check.error};
    }
    if (!startsAChild(type) || command.empty())
        return std::nullopt;
    const auto start =
        forgekit::resolveStart(command, context ? *context : forgekit::StartContext::current(), folders);
    if (start)
        return std::nullopt;
    return LaunchRefusal{start.failure().text, start.failure().error, start.failure().refused};
}

// The failure of an open that found no workspace to open with.
platform::WorkspaceError noWorkspace(platform::WorkspaceError::Kind kind) {
    return {kind, 0, QStringLiteral("No workspace is installed")};
}

} // namespace

void ItemLauncher::start(LaunchQueue* queue) {
    // An item whose child is being started is started already: a second start would run it twice.
    if (m_item.status() == ExecutionStatus::running || m_item.isTerminating() || m_spawn)
        return;
    // A launcher's status change runs keep-alive, which may drop the item from the manager's lists.
    const auto self = m_item.shared_from_this();
    state().setLaunching(true);
    state().setEndTime(std::nullopt);
    // A child's start checks the item itself, as late as it can (`Spawn::run`).
    if (!startsAChild(m_item.type())) {
        if (const auto refusal = launchRefusal(m_item.filePath(), m_item.type())) {
            refuse(refusal->why);
            state().setLaunching(false);
            return;
        }
        // An application's program is checked by the workspace, which may still refuse it.
        if (m_item.type() != StartupItemType::app)
            m_loggedRefusal.reset();
    }
    // Why the last run failed or was given up no longer applies to the run that begins.
    state().setLaunchFailure(std::nullopt);
    switch (m_item.type()) {
    case StartupItemType::app:
        launchApp();
        break;
    case StartupItemType::script:
    case StartupItemType::binary:
    case StartupItemType::shortcut:
        launchProcess(queue);
        break;
    case StartupItemType::other:
        openOther();
        break;
    case StartupItemType::link:
        openLink();
        break;
    }
    // Opening a link or another file is its run: the item stays launching until the opener answers, and so
    // does an item whose child is still to be started.
    if (!m_openPending && !m_spawn)
        state().setLaunching(false);
}

void ItemLauncher::refuse(const QString& reason) {
    state().setLaunchFailure(reason);
    // A refusal is no end of a run: waiting does not mend it, so keep-alive neither restarts the item nor
    // counts it towards a crash loop.
    if (m_item.ignoreKeepAlive().value()) {
        state().setStatus(ExecutionStatus::failed);
    } else {
        state().ignoreKeepAlive().set(true);
        state().setStatus(ExecutionStatus::failed);
        state().ignoreKeepAlive().set(false);
    }
    // A start refused again for the same reason (by hand, by keep-alive, at the next login launch) is not
    // logged again.
    if (m_loggedRefusal == reason)
        return;
    m_loggedRefusal = reason;
    AppLogger::fault(QStringLiteral("Not starting ") + m_item.urlText() + QStringLiteral(": ") + reason);
}

void ItemLauncher::launchApp() {
    const auto self = m_item.shared_from_this();
    state().setStatus(ExecutionStatus::running);

    // Hiding is asked by the item's bundle identifier: an application without one is never hidden, and
    // nothing is amiss when it opens as it always does.
    platform::OpenConfiguration configuration;
    const bool hide = itemSettings::hideOnLaunch(m_item);
    configuration.activates = !hide;
    configuration.hides = hide;
    if (!m_item.bundleIdentifier())
        AppLogger::debug(QStringLiteral("No bundle ID for ") + m_item.path() +
                         QStringLiteral(", so it cannot be launched hidden"));
    // Told once the workspace has not refused what the entry runs.
    m_launchingAppText = QStringLiteral("Launching app ") + m_item.path() + QStringLiteral(" with config ") +
                         configuration.description();

    // The completion holds the item until it has been recorded, even if the item leaves the lists meanwhile.
    const auto completion = [self](const platform::RunningApplicationPtr& application,
                                   const std::optional<platform::WorkspaceError>& error) {
        forgekit::runOnMainAsync(
            [self, application, error] { ItemState(*self).launcher().handleAppLaunch(application, error); });
    };
    if (const auto workspace = platform::installed<platform::Workspace>("to open an application item"))
        workspace->openApplication(m_item.filePath(), configuration, completion);
    else
        completion(nullptr, noWorkspace(platform::WorkspaceError::Kind::launchFailed));
}

void ItemLauncher::handleAppLaunch(const platform::RunningApplicationPtr& application,
                                   const std::optional<platform::WorkspaceError>& error) {
    const auto self = m_item.shared_from_this();
    const auto launching = std::exchange(m_launchingAppText, std::nullopt);
    // What the entry would run is not the user's alone: refused as a script would be, and never said to
    // launch.
    if (error && error->kind == platform::WorkspaceError::Kind::refused) {
        refuse(error->message);
        return;
    }
    if (launching)
        AppLogger::info(*launching);
    m_loggedRefusal.reset();
    if (error) {
        state().setLaunchFailure(error->description());
        state().setStatus(ExecutionStatus::failed);
        AppLogger::fault(QStringLiteral("Failed to open app ") + m_item.urlText() + QStringLiteral(": ") +
                         error->description());
        return;
    }
    if (!application) {
        state().setLaunchFailure(QStringLiteral("The application did not start"));
        state().setStatus(ExecutionStatus::failed);
        return;
    }

    const bool terminated = application->isTerminated();
    // An application launched here that ended at once: its end is the launch's outcome (a failure unless 0).
    const auto early = terminated ? application->earlyExitStatus() : std::nullopt;
    state().setStartTime(application->launchDate());
    if (early) {
        state().tracker().recordEarlyEnd(*application, *early);
    } else {
        state().setStatus(terminated ? ExecutionStatus::succeeded : ExecutionStatus::running);
        state().setEndTime(terminated ? std::optional<forgekit::PreciseDate>(now()) : std::nullopt);
    }
    if (terminated) {
        // The run is over and recorded; watching it would only overwrite that with terminated.
        state().appTerminatedObserver().cancel();
        state().setApp(nullptr);
    } else {
        state().tracker().observeApp(application);
    }

    if (!itemSettings::hideOnLaunch(m_item))
        return;
    application->hide();
    for (const double seconds : rehideDelaysSeconds) {
        const bool last = seconds == rehideDelaysSeconds[std::size(rehideDelaysSeconds) - 1];
        forgekit::runOnMainAfterSeconds(seconds, [application, last, seconds] {
            // The last request still finds no window: hiding did nothing, and nothing else would say so. Once
            // per launch, why: the session or the application is not X11, or no window was found.
            if (application->hide() || !last || application->isTerminated())
                return;
            if (const auto limit = application->hideLimit())
                AppLogger::warning(QStringLiteral("Cannot hide ") + application->description() +
                                   QStringLiteral(": ") + *limit);
            else
                AppLogger::error(QStringLiteral("Found no window of ") + application->description() +
                                 QStringLiteral(" to hide within %1 seconds of its launch").arg(seconds));
        });
    }
}

// The start of an item's child process: what it needs, made on the main thread, and what it found, made
// wherever it ran. It touches nothing of the item.
struct ItemLauncher::Spawn {
    /// The item's file and type, checked right before the child starts.
    FilePath itemPath;
    StartupItemType itemType = StartupItemType::other;
    FilePath executable;
    std::vector<std::string> arguments;
    std::optional<forgekit::ProcessEnvironment> environment;
    std::optional<ScriptRunner> runner;
    /// What the starts of the launch share, when the start is one of a launch's.
    std::shared_ptr<forgekit::LaunchBatch> batch;
    /// The item the start reaches: the one that queued it, or the one that took it over (main thread).
    std::shared_ptr<StartupItem> item;

    forgekit::ProcessPtr process;
    forgekit::CaptureReport report;
    /// Why no child was started.
    QString failure;
    /// Why the item must not start, as its check found right before its child would have.
    std::optional<QString> refusal;

    /// The child's start, until it has run its program or failed to.
    std::unique_ptr<forgekit::CapturingStart> starting;

    // The item leads a process group of its own, so that a stop reaches what it started as well.
    static constexpr auto group = forgekit::ProcessGroup::own;

    // Checked when everything else is ready, so that nothing but the clone comes between the check and the
    // start; what passes can change meanwhile only by the user's or root's hand.
    std::optional<QString> check() {
        // The child's own context: its environment, and this program's current folder.
        forgekit::StartContext context;
        context.environment = environment ? forgekit::Process::environmentEntries(*environment)
                                          : forgekit::Process::currentEnvironmentEntries();
        std::vector<std::string> command{executable.native()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto reason =
            launchRefusal(itemPath, itemType, batch ? &batch->folders() : nullptr, command, context);
        if (!reason) {
            refusal.reset();
            return std::nullopt;
        }
        if (reason->checkError == 0 && reason->refused)
            refusal = reason->why;
        else
            refusal.reset();
        return reason->why;
    }

    /// Begins the start, without waiting for the child to run its program.
    void begin() {
        starting = forgekit::startCapturingOutputWithArgumentBytes(
            executable, arguments, environment, &report, group, [this] { return check(); }, batch.get());
    }
    bool settled() const { return !starting || starting->settled(); }
    /// Ends the start begun.
    void finish() {
        process = starting ? starting->finish() : nullptr;
        starting.reset();
        failure = report.failure;
        // The item's job is to run: without a place for its output it runs all the same, its output lost.
        if (report.noPlace) {
            auto started = forgekit::launchWithNullOutputWithArgumentBytes(executable, arguments, environment,
                                                                           group, [this] { return check(); });
            process = started ? *started : nullptr;
            if (!started)
                failure = started.failure();
        }
    }
    void run() {
        begin();
        finish();
    }
};

void ItemLauncher::launchProcess(LaunchQueue* queue) {
    const auto self = m_item.shared_from_this();
    auto spawn = std::make_shared<Spawn>();
    spawn->itemPath = m_item.filePath();
    spawn->itemType = m_item.type();
    spawn->executable = m_item.filePath();
    if (m_item.type() == StartupItemType::shortcut) {
        if (!m_item.shortcut()) {
            AppLogger::fault(QStringLiteral("Failed to extract shortcut from ") + m_item.urlText());
            return;
        }
        spawn->executable = ShortcutsManager::toolPath();
        spawn->arguments = ShortcutsManager::runArguments(*m_item.shortcut());
    } else {
        const ItemHost* host = state().host();
        spawn->environment = host ? host->shellEnv() : std::nullopt;
        // Only the executable bit and the extension decide; the "#!" line plays no part.
        spawn->runner = m_item.type() == StartupItemType::script && !isExecutableFile(m_item.filePath())
                            ? scriptRunnerForExtension(m_item.ext())
                            : std::nullopt;
        if (spawn->runner) {
            spawn->executable = FilePath(interpreterPath(*spawn->runner));
            spawn->arguments = {scriptArgument(m_item.filePath())};
        }
    }
    if (!queue) {
        spawn->run();
        finishSpawn(*spawn);
        return;
    }
    // A launch's starts share what they check of their places and folders.
    if (ItemHost* owner = state().host(); owner && queue == &owner->launchQueue())
        spawn->batch = owner->launchBatch();
    m_spawn = spawn;
    // The landing holds the item: an item a rescan has dropped meanwhile still learns what it runs.
    spawn->item = self;
    auto job = queue->queueStart(
        [spawn] {
            spawn->begin();
            return LaunchQueue::Rest{[spawn] { return spawn->settled(); },
                                     [spawn] {
                                         spawn->finish();
                                     }};
        },
        [spawn](bool ran) {
            const auto item = spawn->item;
            ItemState(*item).launcher().landSpawn(spawn, ran);
        });
    // A closed queue has landed it already.
    if (m_spawn == spawn)
        m_spawnJob = std::move(job);
}

bool ItemLauncher::dropQueuedSpawn() {
    return LaunchQueue::drop(m_spawnJob);
}

void ItemLauncher::takeOverSpawn(ItemLauncher& previous) {
    m_outputFolders.takeOver(previous.m_outputFolders);
    if (!previous.m_spawn || m_spawn)
        return;
    const auto self = m_item.shared_from_this();
    // One not begun would start the file where it was: this item starts in its place, last in the queue.
    // (This item is not in the manager's list yet: the previous one is.)
    if (previous.dropQueuedSpawn()) {
        ItemHost* owner = ItemState(previous.m_item).host();
        start(owner ? &owner->launchQueue() : nullptr);
        return;
    }
    m_spawn = std::exchange(previous.m_spawn, nullptr);
    m_spawnJob = std::exchange(previous.m_spawnJob, nullptr);
    m_spawn->item = self;
    state().setLaunching(true);
    previous.state().setLaunching(false);
}

void ItemLauncher::landSpawn(const std::shared_ptr<Spawn>& spawn, bool ran) {
    const auto self = m_item.shared_from_this();
    if (m_spawn == spawn) {
        m_spawn.reset();
        m_spawnJob.reset();
    }
    if (ran) {
        finishSpawn(*spawn);
        // A stop or restart asked for while the child was being started waits for it: it ends here.
        if (m_item.isTerminating() && m_item.process() == spawn->process && m_item.holdsLiveProcess())
            m_item.process()->terminate();
    }
    if (!m_openPending && !m_spawn)
        state().setLaunching(false);
}

void ItemLauncher::finishSpawn(Spawn& spawn) {
    if (spawn.refusal) {
        refuse(*spawn.refusal);
        return;
    }
    m_loggedRefusal.reset();
    auto& process = spawn.process;
    QString failure = spawn.failure;
    std::optional<QString> notCaptured;
    if (spawn.report.noPlace) {
        notCaptured = spawn.report.refusals.join(QStringLiteral("; "));
        AppLogger::fault(QStringLiteral("Output of ") + m_item.urlText() +
                         QStringLiteral(" is not captured: ") + *notCaptured);
    } else if (process && !spawn.report.refusals.isEmpty()) {
        const auto written = process->stdoutFilePath();
        AppLogger::error(QStringLiteral("Output of ") + m_item.urlText() + QStringLiteral(" goes to ") +
                         (written ? written->parent().string() : QString()) + QStringLiteral(": ") +
                         spawn.report.refusals.join(QStringLiteral("; ")));
    }

    state().setProcess(process);
    state().setOutputNotCaptured(process ? notCaptured : std::nullopt);
    if (!process) {
        // A script fails to start when its interpreter is missing: that is the cause to name, not the script.
        if (m_item.type() == StartupItemType::script) {
            if (const auto interpreter = missingInterpreter(m_item.filePath(), spawn.runner))
                failure = interpreterNotInstalledText(*interpreter);
        }
        state().setLaunchFailure(failure);
        state().setStatus(ExecutionStatus::failed);
        AppLogger::fault(QStringLiteral("Failed to launch process for ") + m_item.urlText() +
                         QStringLiteral(": ") + failure);
        return;
    }
    // A new run of the item: the folders of the ended runs before the kept ones can go.
    if (!spawn.report.noPlace)
        m_outputFolders.add(process);
    state().setLaunchFailure(std::nullopt);
    state().setStatus(ExecutionStatus::running);
    state().setStartTime(now());
    followProcessEnd(process);
}

void ItemLauncher::followProcessEnd(const std::shared_ptr<forgekit::Process>& process) {
    process->setTerminationHandler([weak = m_item.weak_from_this()](const forgekit::ProcessPtr& ended) {
        forgekit::runOnMainAsync([weak, ended] {
            if (const auto item = weak.lock())
                ItemState(*item).launcher().handleProcessTermination(ended);
        });
    });
}

void ItemLauncher::handleProcessTermination(const std::shared_ptr<forgekit::Process>& process) {
    // The end of a run that a relaunch has replaced already must not overwrite the new run.
    if (!process || process != m_item.process())
        return;
    const auto self = m_item.shared_from_this();
    const int status = process->terminationStatus();
    state().setExitCode(status);
    state().setEndTime(now());
    // A stop, restart or force quit ended the run and owns its status.
    if (m_item.status() == ExecutionStatus::terminated || m_item.isTerminating())
        return;
    state().setStatus(status == 0 ? ExecutionStatus::succeeded : ExecutionStatus::failed);
}

void ItemLauncher::openLink() {
    const auto& target = m_item.siteURL();
    if (const auto problem = target ? linkAddressProblem(*target) : std::nullopt) {
        const QString address = target->toString(QUrl::FullyEncoded);
        AppLogger::fault(QStringLiteral("Failed to open ") + address + QStringLiteral(" from ") +
                         m_item.path() + QStringLiteral(": ") + *problem);
        state().setLaunchFailure(QStringLiteral("Cannot open ") + address + QStringLiteral(": ") + *problem);
        state().setStatus(ExecutionStatus::failed);
        return;
    }
    openWithDefaultHandler(target ? *target : m_item.url());
}

void ItemLauncher::openOther() {
    openWithDefaultHandler(m_item.url());
}

void ItemLauncher::openWithDefaultHandler(const QUrl& url) {
    const std::uint64_t serial = ++m_openSerial;
    m_openPending = true;
    // The opener's answer may take a while (xdg-open decides only when it ends); the main loop goes on.
    const auto completion = [weak = m_item.weak_from_this(), serial,
                             url](const std::optional<platform::WorkspaceError>& error) {
        forgekit::runOnMainAsync([weak, serial, url, error] {
            if (const auto item = weak.lock())
                ItemState(*item).launcher().handleOpenResult(serial, url, error);
        });
    };
    if (const auto workspace = platform::installed<platform::Workspace>("to open an item"))
        workspace->openReporting(url, completion);
    else
        completion(noWorkspace(platform::WorkspaceError::Kind::openFailed));
}

void ItemLauncher::handleOpenResult(std::uint64_t serial, const QUrl& url,
                                    const std::optional<platform::WorkspaceError>& error) {
    const auto self = m_item.shared_from_this();
    if (error)
        AppLogger::fault(QStringLiteral("Failed to open ") + url.toString(QUrl::FullyEncoded) +
                         QStringLiteral(": ") + error->description());
    state().setLaunchFailure(error ? std::optional(error->description()) : std::nullopt);
    state().setStatus(error ? ExecutionStatus::failed : ExecutionStatus::succeeded);
    // A later open of the item is still under way.
    if (serial == m_openSerial) {
        m_openPending = false;
        state().setLaunching(false);
    }
}

} // namespace dawnbox
