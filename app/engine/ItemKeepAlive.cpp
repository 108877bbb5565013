#include "app/engine/ItemKeepAlive.h"

#include "Forgekit/Extensions/SequenceHelpers.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AsyncTask.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/ItemState.h"
#include "app/engine/KeepAlivePolicy.h"
#include "app/engine/StartupItem.h"

#include <csignal>
#include <sys/stat.h>

namespace dawnbox {

ItemState ItemKeepAlive::state() const {
    return ItemState(m_item);
}

using forgekit::AppLogger;

namespace {

constexpr double keepAliveRestartDelaySeconds = 3.0;
constexpr double keepAlivePauseSeconds = 7.0;
constexpr std::int64_t pollIntervalMilliseconds = 100;
constexpr int waitsPerPhase = 30;

// A process object whose child has ended says nothing about the item any more: the item may have adopted a
// live process by pid since. Such an object is passed over wherever the item is asked to end or tested.
bool hasEnded(const StartupItem& item) {
    // A child being started is about to run: its start ends it (see `ItemLauncher::landSpawn`).
    if (item.spawnUnderWay() || item.holdsLiveProcess())
        return false;
    if (item.app())
        return item.app()->isTerminated();
    // An adopted process is asked through its handle: a later process with the same pid is not the item.
    if (item.adoptedPid())
        return !item.adoptedProcess() || item.adoptedProcess()->hasEnded();
    return true;
}

// The process id of what the item runs (its application, its launched child while it runs, else the
// process adopted by pid); none when it holds none of them.
std::optional<pid_t> pidOfRun(const StartupItem& item) {
    if (item.app())
        return item.app()->pid();
    if (item.holdsLiveProcess())
        return item.process()->pid();
    return item.adoptedPid();
}

// Whether Dawnbox started the adopted process `process` (in an earlier run): its capture folder records
// this very process (pid and start) as the one started with it.
bool startedByDawnbox(const StartupItem& item, const platform::ProcessHandle& process) {
    const auto& output = item.stdoutFilePath();
    return output && forgekit::readLaunchRecord(output->parent()) ==
                         forgekit::LaunchRecord{process.pid(), process.startTicks()};
}

// Sends `signal` to the process the item adopted: to the process group it leads when Dawnbox started it,
// so that what it started ends with it; to it alone when it was found running otherwise.
void signalAdopted(const StartupItem& item, int signal) {
    const auto& process = item.adoptedProcess();
    if (!process)
        return;
    if (startedByDawnbox(item, *process))
        process->sendSignalToGroup(signal);
    else
        process->sendSignal(signal);
}

// A stop or restart that gave up leaves the item running as it was; nothing else would tell the user why.
void logGaveUp(const StartupItem& item, const QString& action) {
    const auto pid = pidOfRun(item);
    AppLogger::fault(QStringLiteral("Gave up ") + action + QStringLiteral(" ") + item.name() +
                     (pid ? QStringLiteral(" (pid %1)").arg(*pid) : QString()) +
                     QStringLiteral(": it did not end and is still running"));
}

// One stop or restart under way: the waits of its current phase and where its result goes.
struct EndRun {
    StartupItemPtr item;
    forgekit::AsyncTaskPtr task;
    std::function<void(bool)> completion;
    int waits = 0;
};

using EndRunPtr = std::shared_ptr<EndRun>;

void complete(const EndRunPtr& run, bool result) {
    if (auto completion = std::exchange(run->completion, {}))
        completion(result);
}

// Applies the end test up to `waitsPerPhase` times, 100 ms apart, without holding the main loop, then calls
// `onEnded` or `onGaveUp`. A wait cut short by the task's cancellation counts as a whole wait.
void waitForEnd(const EndRunPtr& run, std::function<void()> onEnded, std::function<void()> onGaveUp) {
    if (hasEnded(*run->item)) {
        onEnded();
        return;
    }
    if (run->waits >= waitsPerPhase) {
        onGaveUp();
        return;
    }
    // The start of a child takes what the machine makes it take: its end is waited for once it runs.
    if (!run->item->spawnUnderWay())
        ++run->waits;
    forgekit::sleepOnMain(pollIntervalMilliseconds, run->task,
                          [run, onEnded = std::move(onEnded), onGaveUp = std::move(onGaveUp)]() mutable {
                              waitForEnd(run, std::move(onEnded), std::move(onGaveUp));
                          });
}

// Begins a stop or restart: refused (and reported at once) while one is under way; otherwise the item is
// terminating and keep-alive pauses for 7 seconds.
bool beginEnding(ItemState state, const std::function<void(bool)>& completion) {
    if (state.item().isTerminating()) {
        if (completion)
            completion(false);
        return false;
    }
    state.setIsTerminating(true);
    state.ignoreKeepAlive().set(true, keepAlivePauseSeconds);
    // A start that has not begun never will.
    state.launcher().dropQueuedSpawn();
    return true;
}

} // namespace

void ItemKeepAlive::handleStatusChange(ExecutionStatus previous) {
    const StatusChange change{m_item.status(), previous, m_item.type(), m_item.ignoreKeepAlive().value()};
    if (keepAliveRestarts(change, [this] { return itemSettings::keepAliveMode(m_item); }))
        restartWithCrashLoopGuard();
}

void ItemKeepAlive::restartWithCrashLoopGuard() {
    // Dropping the item from the manager may release its last owner.
    const auto self = m_item.shared_from_this();

    auto check =
        checkCrashLoop(m_item.terminationTimestamps(), forgekit::Clock::current().monotonicNanoseconds());
    state().setTerminationTimestamps(std::move(check.terminationTimestamps));
    if (check.isCrashLoop) {
        AppLogger::fault(QStringLiteral("Crash loop detected for ") + m_item.name() +
                         QStringLiteral(". Not restarting."));
        // The row says why an item that is to be kept alive stays down, until it next starts.
        if (itemSettings::keepAlive(m_item)) {
            state().setLaunchFailure(
                keepAliveStoppedText(m_item.terminationTimestamps().size(), m_item.launchFailure()));
            state().setKeepAliveGaveUp(true);
        }
        return;
    }

    // The item is its entry in the folder: one that is gone leaves the list. A link whose target is gone
    // has nothing left to run, so it is not restarted either; but it is still an entry there (a scan lists
    // it), so its item stays and shows how its run ended.
    const std::string& path = m_item.filePath().native();
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        AppLogger::fault(QStringLiteral("File does not exist: ") + m_item.urlText());
        struct stat entry {};
        if (ItemHost* host = state().host(); ::lstat(path.c_str(), &entry) != 0 && host)
            host->setStartupItems(forgekit::withoutID(host->startupItems(), m_item.id()));
        return;
    }

    if (!itemSettings::keepAlive(m_item))
        return;
    AppLogger::info(QStringLiteral("Restarting ") + m_item.name() +
                    QStringLiteral(" in 3 seconds due to keep alive setting."));
    // Never cancelled: a stop within the 3 seconds does not keep the item down (`start` alone decides). Its
    // child starts off the main loop, as a launch's do: many items may end, and be due again, together.
    forgekit::runOnMainAfterSeconds(keepAliveRestartDelaySeconds, [weak = m_item.weak_from_this()] {
        if (const auto item = weak.lock())
            item->startQueuedForKeepAlive();
    });
}

void ItemKeepAlive::stop(std::function<void(bool)> completion, std::shared_ptr<forgekit::AsyncTask> task) {
    const auto self = m_item.shared_from_this();
    if (!beginEnding(state(), completion))
        return;

    if (m_item.app())
        m_item.app()->terminate();
    else if (m_item.holdsLiveProcess())
        m_item.process()->terminate();
    else if (m_item.adoptedPid())
        signalAdopted(m_item, SIGTERM);

    auto run = std::make_shared<EndRun>(EndRun{self, std::move(task), std::move(completion)});
    waitForEnd(
        run,
        [run] {
            auto& item = *run->item;
            // The stop owns this status: keep-alive must not take it for an end of its own.
            ItemState(item).ignoreKeepAlive().set(true);
            ItemState(item).setStatus(ExecutionStatus::terminated);
            ItemState(item).ignoreKeepAlive().set(false);
            ItemState(item).setIsTerminating(false);
            complete(run, true);
        },
        [run] {
            // The status stays; the pause of keep-alive runs out on its own. The row says that only a force
            // quit ends it now.
            logGaveUp(*run->item, QStringLiteral("stopping"));
            ItemState(*run->item).setIsTerminating(false);
            ItemState(*run->item).setDidNotEnd(true);
            complete(run, false);
        });
}

void ItemKeepAlive::restart(std::function<void(bool)> completion) {
    const auto self = m_item.shared_from_this();
    if (!beginEnding(state(), completion))
        return;

    // A process known only by its pid is not asked here; the force quit reaches it.
    if (m_item.app())
        m_item.app()->terminate();
    else if (m_item.process())
        m_item.process()->terminate();

    auto run = std::make_shared<EndRun>(EndRun{self, nullptr, std::move(completion)});
    auto startAgain = [run] {
        auto& item = *run->item;
        ItemState(item).setIsTerminating(false);
        ItemState(item).setStatus(ExecutionStatus::notStarted);
        item.start();
        ItemState(item).setIsTerminating(false);
        complete(run, true);
    };
    waitForEnd(run, startAgain, [run, startAgain] {
        run->item->forceQuit();
        run->waits = 0;
        waitForEnd(run, startAgain, [run] {
            logGaveUp(*run->item, QStringLiteral("restarting"));
            ItemState(*run->item).setIsTerminating(false);
            complete(run, false);
        });
    });
}

void ItemKeepAlive::forceQuit() {
    const auto self = m_item.shared_from_this();
    state().ignoreKeepAlive().set(true);
    if (m_item.app()) {
        m_item.app()->forceTerminate();
        state().setStatus(ExecutionStatus::terminated);
    } else if (m_item.holdsLiveProcess()) {
        m_item.process()->sendSignal(SIGKILL);
        state().setStatus(ExecutionStatus::terminated);
    } else if (m_item.adoptedPid()) {
        signalAdopted(m_item, SIGKILL);
        state().setStatus(ExecutionStatus::terminated);
    } else if (m_item.process()) {
        // Its child has ended already; what is left of its group (where that can still be told) goes too.
        m_item.process()->sendSignal(SIGKILL);
        state().setStatus(ExecutionStatus::terminated);
    }
    state().ignoreKeepAlive().set(false);
    state().setIsTerminating(false);
}

} // namespace dawnbox
