#include "app/engine/StartupManager.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AsyncTask.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Repeater.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/ItemState.h"
#include "app/engine/LoginLaunchRecord.h"
#include "app/engine/Settings.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;

namespace {

constexpr double processCheckIntervalSeconds = 10.0;
constexpr double processCheckToleranceSeconds = 60.0;

std::int64_t nanoseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

bool contains(const std::vector<CleanupBehavior>& behaviors, CleanupBehavior behavior) {
    return std::find(behaviors.begin(), behaviors.end(), behavior) != behaviors.end();
}

} // namespace

forgekit::ProcessEnvironment parseShellEnvironment(const QString& output) {
    forgekit::ProcessEnvironment environment;
    const auto lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        qsizetype start = 0;
        while (start < line.size() && line.at(start) == QLatin1Char('='))
            ++start;
        const qsizetype separator = line.indexOf(QLatin1Char('='), start);
        if (separator < 0)
            continue;
        QString value = line.mid(separator + 1);
        if (value.isEmpty())
            continue;
        environment.insert_or_assign(line.mid(start, separator - start), std::move(value));
    }
    return environment;
}

void StartupManager::launchStartupItems(std::optional<double> delay) {
    scheduleLaunch(delay.value_or(startupDelay()), {});
}

void StartupManager::launchStartupItemsAtLogin(const forgekit::FilePath& recordPath) {
    m_firstItemRecordPath.reset();
    // The scan before has begun the launch with its first item: the launch starts the others once the first
    // has had its head start (`loginHeadStartMs` from its start; the rest of the folder was read meanwhile).
    if (const auto first = std::exchange(m_firstItemStarted, nullptr)) {
        auto record = m_loginRecord && m_loginRecord->path() == recordPath ? m_loginRecord : nullptr;
        LaunchPlan plan{std::move(record), {first->filePath().native()}, std::nullopt, std::nullopt, false};
        const std::int64_t headStartLeft = m_firstItemStartedAt + loginHeadStartMs * 1'000'000 -
                                           forgekit::Clock::current().monotonicNanoseconds();
        if (headStartLeft <= 0) {
            scheduleLaunch(0, std::move(plan));
            return;
        }
        setLaunchInProgress(true);
        setLaunchWorkItems({forgekit::runOnMainAfterMs((headStartLeft + 999'999) / 1'000'000,
                                                       [self = QPointer(this), plan = std::move(plan)] {
                                                           if (self)
                                                               self->launchItems(plan);
                                                       })});
        return;
    }
    const double delay = startupDelay();
    auto record = LoginLaunchRecord::begin(recordPath, forgekit::Clock::current().monotonicNanoseconds(),
                                           nanoseconds(std::max(0.0, delay)));
    m_loginRecord = record;
    scheduleLaunch(delay, LaunchPlan{std::move(record), {}, std::nullopt, std::nullopt, true});
}

bool StartupManager::finishLoginLaunch(const forgekit::FilePath& recordPath) {
    const auto progress = LoginLaunchRecord::readOwn(recordPath);
    if (!progress)
        return false;
    AppLogger::info(QStringLiteral("Relaunched after a crash: finishing the launch at login that it "
                                   "interrupted; items started already:"),
                    static_cast<qulonglong>(progress->started.size()));
    // Without a record from here on, a second crash loses the rest of the launch (the relaunch then only
    // adopts), but never starts an item twice.
    auto record = LoginLaunchRecord::resume(recordPath, *progress);
    m_loginRecord = record;
    LaunchPlan plan{std::move(record), progress->started, std::nullopt, std::nullopt, true};
    // The launch goes on by its own schedule, counted from when it began: a crash neither lengthens the
    // start delay nor brings items forward.
    double delay = 0;
    if (progress->itemsFrom) {
        plan.firstItemAt =
            *progress->itemsFrom + static_cast<std::int64_t>(progress->started.size()) * progress->gap;
        plan.gap = static_cast<double>(progress->gap) / 1e9;
    } else {
        const std::int64_t left =
            progress->begunAt + progress->startDelay - forgekit::Clock::current().monotonicNanoseconds();
        delay = std::max<double>(0, static_cast<double>(left) / 1e9);
    }
    scheduleLaunch(delay, std::move(plan));
    return true;
}

void StartupManager::scheduleLaunch(double seconds, LaunchPlan plan) {
    setLaunchInProgress(true);
    if (seconds > 0) {
        // The login shell's environment is there for the items when they come.
        beginShellEnvironmentFetch();
        // An earlier series stays scheduled: only the list forgets it.
        setLaunchWorkItems(
            {forgekit::runOnMainAfterSeconds(seconds, [self = QPointer(this), plan = std::move(plan)] {
                if (self)
                    self->launchItems(plan);
            })});
        return;
    }
    launchItems(std::move(plan));
}

void StartupManager::launchItems() {
    launchItems(LaunchPlan{});
}

bool StartupManager::lookupAnswered(const StartupItem& item) const {
    if (!m_lookupsRunning || m_lookupWaitOver)
        return true;
    // An item that the latest scan did not find (a launch holds its items) has no lookup to wait for.
    const auto found = m_lookupPositions.find(&item);
    return found == m_lookupPositions.end() || found->second < m_lookupsAnswered;
}

void StartupManager::waitForLookup(const StartupItemPtr& item, std::function<void()> then) {
    auto launch = forgekit::WorkItem::make(std::move(then));
    m_launchesAfterLookups.emplace_back(item, launch);
    auto workItems = m_launchWorkItems;
    workItems.push_back(launch);
    setLaunchWorkItems(std::move(workItems));
    if (m_lookupWaitLimit)
        return;
    m_lookupWaitLimit = forgekit::runOnMainAfterSeconds(lookupWaitLimitSeconds, [self = QPointer(this)] {
        if (!self)
            return;
        self->m_lookupWaitLimit.reset();
        const bool waiting =
            std::any_of(self->m_launchesAfterLookups.begin(), self->m_launchesAfterLookups.end(),
                        [](const auto& wait) { return !wait.second->isCancelled(); });
        if (!waiting) {
            self->m_launchesAfterLookups.clear();
            return;
        }
        QStringList running;
        for (std::size_t index = 0; index < self->m_fetchProcessInfoWorkItems.size(); ++index) {
            const auto& lookup = self->m_fetchProcessInfoWorkItems[index];
            const auto item =
                index < self->m_lookupItems.size() ? self->m_lookupItems[index].lock() : nullptr;
            if (item && !lookup->hasFinished() && !lookup->isCancelled())
                running << item->path();
        }
        AppLogger::error(
            QStringLiteral("Launching before the process lookups have ended; still looking for ") +
            running.join(QStringLiteral(", ")));
        // The rest of this scan's lookups hold no launch any more.
        self->m_lookupWaitOver = true;
        self->releaseLookedUpLaunches();
    });
}

void StartupManager::releaseLookedUpLaunches() {
    // In the order they came: a launch's items start in name order, and the lookups answer in that order.
    while (!m_launchesAfterLookups.empty()) {
        const auto [weak, launch] = m_launchesAfterLookups.front();
        const auto item = weak.lock();
        if (!launch->isCancelled() && item && !lookupAnswered(*item))
            break;
        m_launchesAfterLookups.pop_front();
        launch->perform();
    }
    if (m_launchesAfterLookups.empty() && m_lookupWaitLimit)
        std::exchange(m_lookupWaitLimit, nullptr)->cancel();
}

void StartupManager::launchItems(const LaunchPlan& plan) {
    // A copy throughout: a start that fails may drop its item from the list (keep-alive's file check).
    ItemList items = m_startupItems;
    std::erase_if(items, [&](const StartupItemPtr& item) {
        return plan.alreadyStarted.count(item->filePath().native()) > 0;
    });
    const double gap = plan.gap.value_or(delayBetweenItems());
    const auto& record = plan.record;
    const std::int64_t now = forgekit::Clock::current().monotonicNanoseconds();

    if (gap <= 0) {
        if (record && !record->hasSchedule())
            record->noteSchedule(now, 0);
        startInSlices(std::make_shared<const ItemList>(sortedByName(std::move(items))), 0, record,
                      plan.atLogin);
        return;
    }

    const auto workspace =
        platform::installed<platform::Workspace>("to find the applications of a launch that run already");
    ItemList toLaunch;
    for (const auto& item : items) {
        const auto& bundleIdentifier = item->bundleIdentifier();
        const auto running = bundleIdentifier && workspace ? workspace->runningApplications(*bundleIdentifier)
                                                           : platform::RunningApplicationList();
        if (running.empty()) {
            toLaunch.push_back(item);
            continue;
        }
        if (item->type() != StartupItemType::app)
            continue;
        const auto& application = running.front();
        AppLogger::debug(QStringLiteral("Found already running app, not launching: ") +
                         application->description());
        ItemState(*item).tracker().observeApp(application);
        ItemState(*item).setStartTime(application->launchDate());
        ItemState(*item).setStatus(application->isTerminated() ? ExecutionStatus::succeeded
                                                               : ExecutionStatus::running);
        if (itemSettings::hideOnLaunch(*item)) {
            AppLogger::debug(QStringLiteral("Hiding already running app: ") + application->description());
            application->hide();
        }
    }

    toLaunch = sortedByName(std::move(toLaunch));
    const std::size_t count = toLaunch.size();
    if (count == 0) {
        beginShellEnvironmentFetch();
        endRecordedLaunch(record);
        setLaunchInProgress(false);
        setAllLaunched(true);
        return;
    }
    // The first item on a later turn, or at the time an interrupted launch had for it.
    const double first =
        plan.firstItemAt ? std::max<double>(0, static_cast<double>(*plan.firstItemAt - now) / 1e9) : 0;
    if (record && !record->hasSchedule())
        record->noteSchedule(now + nanoseconds(first), nanoseconds(gap));
    for (std::size_t index = 0; index < count; ++index) {
        const bool last = index + 1 == count;
        // The work holds its item: an item a rescan has dropped meanwhile is still started.
        const auto start = [self = QPointer(this), item = toLaunch[index], last, record] {
            // Noted before the start: a crash in between loses this item's start rather than repeat it.
            if (record)
                record->noteStarting(item->filePath());
            item->startQueued();
            if (self)
                self->beginShellEnvironmentFetch();
            if (!last)
                return;
            if (!self) {
                if (record)
                    record->finish();
                return;
            }
            self->endLaunchOnceStarted(record);
        };
        auto workItem = forgekit::runOnMainAfterSeconds(
            first + static_cast<double>(index) * gap, [self = QPointer(this), item = toLaunch[index], start] {
                // What runs already is found by the item's lookup: starting it before that has answered would
                // start it a second time.
                if (self && !self->lookupAnswered(*item))
                    self->waitForLookup(item, start);
                else
                    start();
            });
        auto workItems = m_launchWorkItems;
        workItems.push_back(std::move(workItem));
        setLaunchWorkItems(std::move(workItems));
    }
}

void StartupManager::startInSlices(const std::shared_ptr<const ItemList>& items, std::size_t from,
                                   const std::shared_ptr<LoginLaunchRecord>& record, bool firstAhead) {
    // At least one item per slice, then as many as fit in the slice's time: the slice ends before a start
    // that would take it past its end, were it as long as the longest start of the slice so far.
    const auto& clock = forgekit::Clock::current();
    std::int64_t now = clock.monotonicNanoseconds();
    const std::int64_t sliceEnd = now + launchSliceNanoseconds;
    std::int64_t longestStart = 0;
    std::size_t next = from;
    do {
        if (next == items->size())
            break;
        const auto& item = (*items)[next];
        // What runs already is found by the item's lookup: starting it before that has answered would start
        // it a second time. The launch goes on from this item once it has.
        if (!lookupAnswered(*item)) {
            waitForLookup(item, [self = QPointer(this), items, next, record, firstAhead] {
                if (self)
                    self->startInSlices(items, next, record, firstAhead);
                else if (record)
                    record->finish();
            });
            return;
        }
        ++next;
        // Noted before the start: a crash in between loses this item's start rather than repeat it.
        if (record)
            record->noteStarting(item->filePath());
        // Its child starts on the launch thread: the slice counts only the main thread's own work.
        item->startQueued();
        const std::int64_t started = clock.monotonicNanoseconds();
        longestStart = std::max(longestStart, started - now);
        now = started;
    } while (!firstAhead && now + longestStart <= sliceEnd);

    if (next < items->size()) {
        // The rest on a later turn of the main loop (at login after the first item's head start), so that
        // the window answers meanwhile; a cancelled launch cancels it.
        auto continuation = [self = QPointer(this), items, next, record] {
            if (self)
                self->startInSlices(items, next, record);
            else if (record)
                record->finish();
        };
        forgekit::WorkItemPtr rest;
        if (firstAhead) {
            rest = forgekit::runOnMainAfterMs(loginHeadStartMs, std::move(continuation));
        } else {
            rest = forgekit::WorkItem::make(std::move(continuation));
            forgekit::runOnMainActor([rest] { rest->perform(); });
        }
        auto workItems = m_launchWorkItems;
        workItems.push_back(rest);
        setLaunchWorkItems(std::move(workItems));
        return;
    }
    endLaunchOnceStarted(record);
}

void StartupManager::endLaunchOnceStarted(const std::shared_ptr<LoginLaunchRecord>& record) {
    auto end = forgekit::WorkItem::make([self = QPointer(this), record] {
        if (!self) {
            if (record)
                record->finish();
            return;
        }
        self->endRecordedLaunch(record);
        self->setLaunchInProgress(false);
        self->setAllLaunched(true);
        // Once every item has started: the login shell's programs would have competed with theirs.
        self->beginShellEnvironmentFetch();
    });
    // Children still to be started keep the launch going (and a cancel drops them).
    if (m_launchQueue.pendingCount() > 0) {
        auto workItems = m_launchWorkItems;
        workItems.push_back(end);
        setLaunchWorkItems(std::move(workItems));
    }
    m_launchQueue.whenLanded(end);
}

void StartupManager::endRecordedLaunch(const std::shared_ptr<LoginLaunchRecord>& record) {
    if (!record)
        return;
    record->finish();
    if (m_loginRecord == record)
        m_loginRecord.reset();
}

void StartupManager::cancelLaunchAndStop() {
    for (const auto& workItem : m_launchWorkItems)
        workItem->cancel();
    m_launchQueue.dropQueued();
    // No item of this launch is to come first any more.
    beginShellEnvironmentFetch();
    // A cancelled launch at login is over: a crash after it must not bring it back.
    endRecordedLaunch(m_loginRecord);
    setLaunchWorkItems({});
    if (m_stopTask)
        m_stopTask->cancel();
    setLaunchInProgress(false);
    setStopInProgress(false);
}

void StartupManager::stopAll() {
    setStopInProgress(true);
    auto task = forgekit::AsyncTask::make();
    setStopTask(task);

    // The work begins on a later turn, so that a cancel right after this call touches no item.
    forgekit::runOnMainAfterMs(0, [self = QPointer(this), task] {
        // Counts the stops still running, plus one until every stop has been asked for (a stop may end
        // within its call).
        auto pending = std::make_shared<int>(1);
        auto done = [self, task, pending] {
            if (--*pending > 0)
                return;
            task->finish();
            if (self) {
                self->setStopInProgress(false);
                self->setAllLaunched(false);
            }
        };
        const ItemList items = self ? self->m_startupItems : ItemList();
        if (self)
            self->m_launchQueue.dropQueued();
        for (const auto& item : items) {
            if (task->isCancelled())
                break;
            // A child being started is stopped once it runs.
            if (!item->isRunning() && !item->spawnUnderWay()) {
                ItemState(*item).setStatus(ExecutionStatus::notStarted);
                continue;
            }
            ++*pending;
            item->stop([done](bool) { done(); }, task);
        }
        done();
    });
}

void StartupManager::startProcessCheckTimer() {
    forgekit::Repeater::Parameters parameters;
    parameters.seconds = processCheckIntervalSeconds;
    parameters.tolerance = processCheckToleranceSeconds;
    parameters.name = QStringLiteral("process check");
    parameters.action = [this] {
        checkProcessesAlive();
    };
    setProcessCheckTimer(std::make_shared<forgekit::Repeater>(std::move(parameters)));
}

void StartupManager::checkProcessesAlive() {
    const ItemList items = m_startupItems;
    for (const auto& item : items) {
        // Only a process known by its pid alone: a launched child that has ended gives way to one adopted
        // since, but never lends its own stale pid.
        if (item->app() || item->holdsLiveProcess())
            continue;
        if (!item->adoptedPid())
            continue;
        // Asked through the process held since adoption: a pid that went to another process is no sign of
        // life.
        const auto& process = item->adoptedProcess();
        if (!process || process->hasEnded()) {
            ItemState(*item).setStatus(ExecutionStatus::terminated);
            ItemState(*item).setPid(std::nullopt);
        }
    }
}

void StartupManager::fetchShellEnvironment() {
    if (!qEnvironmentVariableIsSet("SHELL")) {
        AppLogger::fault(QStringLiteral("SHELL environment variable not found"));
        return;
    }
    const forgekit::FilePath shell(qgetenv("SHELL").toStdString());
    // The shell and what its login scripts start lead a group of their own, so that a quit can end them all.
    const auto status = forgekit::runProcess(
        shell, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("/usr/bin/printenv")},
        std::nullopt, std::nullopt, true, forgekit::ProcessGroup::own,
        [this](const forgekit::ProcessPtr& process) {
            std::lock_guard lock(m_shellFetchMutex);
            if (m_quitting)
                process->terminate();
            else
                m_shellFetch = process;
        });
    {
        std::lock_guard lock(m_shellFetchMutex);
        m_shellFetch.reset();
    }
    // A program on its way out (the shell can take long) has no use for the result, and its logger and main
    // loop may be gone already.
    if (QCoreApplication::closingDown() || !QCoreApplication::instance())
        return;
    const auto output = status.outputString();
    if (!output || output->isEmpty()) {
        AppLogger::fault(QStringLiteral("Failed to get environment variables from shell"));
        return;
    }
    forgekit::runOnMainAsync([self = QPointer(this), environment = parseShellEnvironment(*output)] {
        if (self)
            self->setShellEnv(environment);
    });
}

void StartupManager::cleanUpOnQuit() {
    // Nothing starts any more; a child being started is known before what runs is ended.
    const bool launchesLanded = m_launchQueue.close(quitSpawnWaitSeconds);
    if (!m_restartQueue.close(quitSpawnWaitSeconds) || !launchesLanded)
        AppLogger::fault(QStringLiteral("An item's process was still starting as the program quit"));
    {
        std::lock_guard lock(m_shellFetchMutex);
        m_quitting = true;
        if (m_shellFetch)
            m_shellFetch->terminate();
    }
    const auto behaviors = keys::onCleanup().read();
    const ItemList items = m_startupItems;
    if (contains(behaviors, CleanupBehavior::quitApps)) {
        for (const auto& item : items) {
            if (item->app())
                item->app()->terminate();
        }
    }
    if (contains(behaviors, CleanupBehavior::terminateProcesses)) {
        for (const auto& item : items) {
            if (item->process() && item->type() != StartupItemType::shortcut)
                item->process()->terminate();
        }
    }
    if (contains(behaviors, CleanupBehavior::stopShortcuts)) {
        for (const auto& item : items) {
            if (item->type() == StartupItemType::shortcut && item->process())
                item->process()->terminate();
        }
    }
}

} // namespace dawnbox
