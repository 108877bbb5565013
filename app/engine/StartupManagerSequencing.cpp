#include "app/engine/StartupManager.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AsyncTask.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Repeater.h"
#include "app/engine/Settings.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;

namespace {

constexpr double processCheckIntervalSeconds = 10.0;
constexpr double processCheckToleranceSeconds = 60.0;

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
    setLaunchInProgress(true);
    const double seconds = delay.value_or(startupDelay());
    if (seconds > 0) {
        // An earlier series stays scheduled: only the list forgets it.
        setLaunchWorkItems({forgekit::runOnMainAfterSeconds(seconds, [self = QPointer(this)] {
            if (self)
                self->launchItems();
        })});
        return;
    }
    launchItems();
}

void StartupManager::launchItems() {
    if (!m_lookupsRunning) {
        launchItemsNow();
        return;
    }
    // What runs already is found by the latest scan's lookups: deciding before they end would start it a
    // second time. The wait is one of the launch's work items, so that cancelling the launch cancels it.
    auto launch = forgekit::WorkItem::make([self = QPointer(this)] {
        if (self)
            self->launchItemsNow();
    });
    m_launchesAfterLookups.push_back(launch);
    auto workItems = m_launchWorkItems;
    workItems.push_back(launch);
    setLaunchWorkItems(std::move(workItems));
    if (m_lookupWaitLimit)
        return;
    m_lookupWaitLimit = forgekit::runOnMainAfterSeconds(lookupWaitLimitSeconds, [self = QPointer(this)] {
        if (!self)
            return;
        self->m_lookupWaitLimit.reset();
        auto waiting = std::exchange(self->m_launchesAfterLookups, {});
        std::erase_if(waiting, [](const forgekit::WorkItemPtr& launch) { return launch->isCancelled(); });
        if (waiting.empty())
            return;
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
        for (const auto& launch : waiting)
            launch->perform();
    });
}

void StartupManager::launchItemsNow() {
    // A copy throughout: a start that fails may drop its item from the list (keep-alive's file check).
    const ItemList items = m_startupItems;
    const double gap = delayBetweenItems();

    if (gap <= 0) {
        for (const auto& item : sortedByName(items))
            item->start();
        setLaunchInProgress(false);
        setAllLaunched(true);
        return;
    }

    const auto workspace = platform::Workspace::shared();
    const auto hidden = keys::hideAppOnLaunch().read();
    ItemList toLaunch;
    for (const auto& item : items) {
        const auto& bundleIdentifier = item->bundleIdentifier();
        const auto running = bundleIdentifier ? workspace->runningApplications(*bundleIdentifier)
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
        item->observeApp(application);
        item->setStartTime(application->launchDate());
        item->setStatus(application->isTerminated() ? ExecutionStatus::succeeded : ExecutionStatus::running);
        const auto hide = hidden.find(*bundleIdentifier);
        if (hide != hidden.end() && hide->second) {
            AppLogger::debug(QStringLiteral("Hiding already running app: ") + application->description());
            application->hide();
        }
    }

    toLaunch = sortedByName(std::move(toLaunch));
    const std::size_t count = toLaunch.size();
    if (count == 0) {
        setLaunchInProgress(false);
        setAllLaunched(true);
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        const bool last = index + 1 == count;
        // The work holds its item: an item a rescan has dropped meanwhile is still started.
        auto workItem = forgekit::runOnMainAfterSeconds(
            static_cast<double>(index) * gap, [self = QPointer(this), item = toLaunch[index], last] {
                item->start();
                if (last && self) {
                    self->setLaunchInProgress(false);
                    self->setAllLaunched(true);
                }
            });
        auto workItems = m_launchWorkItems;
        workItems.push_back(std::move(workItem));
        setLaunchWorkItems(std::move(workItems));
    }
}

void StartupManager::cancelLaunchAndStop() {
    for (const auto& workItem : m_launchWorkItems)
        workItem->cancel();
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
        for (const auto& item : items) {
            if (task->isCancelled())
                break;
            if (!item->isRunning()) {
                item->setStatus(ExecutionStatus::notStarted);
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
            item->setStatus(ExecutionStatus::terminated);
            item->setPid(std::nullopt);
        }
    }
}

void StartupManager::fetchShellEnvironment() {
    if (!qEnvironmentVariableIsSet("SHELL")) {
        AppLogger::fault(QStringLiteral("SHELL environment variable not found"));
        return;
    }
    const forgekit::FilePath shell(qgetenv("SHELL").toStdString());
    const auto status = forgekit::runProcess(
        shell, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("/usr/bin/printenv")});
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
