#include "app/engine/StartupManager.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AsyncTask.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Repeater.h"
#include "app/engine/ItemState.h"
#include "app/engine/Settings.h"

#include <QCoreApplication>
#include <QPointer>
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

void StartupManager::cancelLaunchAndStop() {
    m_launch.cancel();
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
            self->launchQueue().dropQueued();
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
    const bool launchesLanded = launchQueue().close(quitSpawnWaitSeconds);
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
