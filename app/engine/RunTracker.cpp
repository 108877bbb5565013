#include "app/engine/RunTracker.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/CapturedText.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/ProcessTracking.h"
#include "app/engine/StartupItem.h"
#include "platform/InstalledServices.h"
#include "platform/ProcessTable.h"

#include <limits>

namespace dawnbox {

ItemState RunTracker::state() const {
    return ItemState(m_item);
}

using forgekit::FilePath;

namespace {

// Captured output is decoded as the window shows it.
std::optional<QString> capturedText(const std::optional<FilePath>& path) {
    if (!path)
        return std::nullopt;
    // Only a regular file: a FIFO named by another process's environment would block the main thread.
    const auto data = forgekit::readRegularFile(*path, std::numeric_limits<qint64>::max());
    if (!data)
        return std::nullopt;
    return decodeCapturedText(*data);
}

} // namespace

void RunTracker::fetchProcessInfo(const QUrl& url, StartupItemType type) {
    const auto path = itemPath(url);
    if (!path)
        return;
    ProcessLookup lookup;
    fetchProcessInfo(instanceKey(*path, type, m_item.shortcut()), lookup);
}

void RunTracker::fetchProcessInfo(const InstanceKey& key, ProcessLookup& lookup) {
    const std::weak_ptr<StartupItem> weak = m_item.weak_from_this();
    switch (key.type) {
    case StartupItemType::app: {
        if (!key.bundleIdentifier)
            return;
        if (auto application = lookup.runningApplication(*key.bundleIdentifier)) {
            forgekit::runOnMainAsync([weak, application = std::move(application)] {
                if (const auto item = weak.lock())
                    ItemState(*item).tracker().adoptRunningApp(application);
            });
        }
        return;
    }
    case StartupItemType::script:
    case StartupItemType::binary:
    case StartupItemType::shortcut: {
        const auto finding = lookup.newestInstance(key);
        if (!finding)
            return;
        forgekit::runOnMainAsync([weak, finding = *finding] {
            if (const auto item = weak.lock()) {
                ItemState(*item).tracker().adoptProcess(
                    finding.process, finding.outputFiles,
                    finding.started ? std::optional<forgekit::PreciseDate>(*finding.started) : std::nullopt);
            }
        });
        return;
    }
    case StartupItemType::link:
    case StartupItemType::other:
        return;
    }
}

forgekit::WorkItemPtr RunTracker::fetchProcessInfoInBackground() {
    return forgekit::runInBackground(
        [weak = m_item.weak_from_this(), url = m_item.url(), type = m_item.type()] {
            if (const auto self = weak.lock())
                ItemState(*self).tracker().fetchProcessInfo(url, type);
        });
}

void RunTracker::adoptRunningApp(const platform::RunningApplicationPtr& application) {
    const auto self = m_item.shared_from_this();
    state().setStartTime(application ? application->launchDate() : std::nullopt);
    // Running before the observation starts: an application that has ended by now is then marked terminated
    // at once, instead of being shown as running with nothing left to watch.
    state().setStatus(ExecutionStatus::running);
    observeApp(application);
}

void RunTracker::adoptProcess(pid_t pid) {
    const auto started = processStartTime(pid);
    // Whatever has the pid now. One that is gone already is adopted all the same, and the process check
    // ends it.
    const auto table = platform::installed<platform::ProcessTable>("to hold an adopted process");
    adoptProcess(table ? table->hold(pid, std::nullopt) : nullptr, pid, processOutputFilePaths(pid),
                 started ? std::optional<forgekit::PreciseDate>(*started) : std::nullopt);
}

void RunTracker::adoptProcess(const platform::ProcessHandlePtr& process,
                              const ProcessOutputFiles& outputFiles,
                              const std::optional<forgekit::PreciseDate>& started) {
    if (process)
        adoptProcess(process, process->pid(), outputFiles, started);
}

void RunTracker::adoptProcess(const platform::ProcessHandlePtr& process, pid_t pid,
                              const ProcessOutputFiles& outputFiles,
                              const std::optional<forgekit::PreciseDate>& started) {
    // A lookup reads the table on another thread and hands its finding back later: it may have seen the
    // item's own run, which has ended since. That run is over, not found again. A process that took its pid
    // since started later.
    const auto& own = m_item.process();
    const bool ownRun = own && own->pid() == pid &&
                        (!process || !own->startTicks() || process->startTicks() == *own->startTicks());
    if (ownRun && m_item.endTime())
        return;
    const auto self = m_item.shared_from_this();
    state().holdAdoptedProcess(process, pid);
    state().setStdoutFilePath(outputFiles.stdoutFilePath);
    state().setStderrFilePath(outputFiles.stderrFilePath);
    state().setOutputNotCaptured(std::nullopt);
    state().setStartTime(started);
    state().setStatus(ExecutionStatus::running);
    forgekit::AppLogger::debug(
        QStringLiteral("Adopted process %1 of %2, output:").arg(pid).arg(m_item.path()),
        outputFiles.stdoutFilePath ? outputFiles.stdoutFilePath->string() : QStringLiteral("none"));
}

void RunTracker::observeApp(const platform::RunningApplicationPtr& application) {
    state().appTerminatedObserver().cancel();
    state().setApp(application);
    if (!application)
        return;
    // Main thread only: the observation delivers there. Set once the end has been handled, so that an
    // application that has ended already (reported within `observeTerminated`) leaves no observation behind.
    const auto ended = std::make_shared<bool>(false);
    auto onAppTerminated = [weak = m_item.weak_from_this(), ended](bool terminated) {
        if (!terminated || *ended)
            return;
        *ended = true;
        if (const auto item = weak.lock()) {
            ItemState(*item).appTerminatedObserver().cancel();
            item->markAppTerminated();
        }
    };
    auto observation = application->observeTerminated(std::move(onAppTerminated));
    if (!*ended)
        state().setAppTerminatedObserver(std::move(observation));
}

void RunTracker::adoptLaunchedApp(const platform::RunningApplicationPtr& application) {
    observeApp(application);
    if (application->isTerminated()) {
        markAppTerminated();
    } else {
        state().setStartTime(application->launchDate());
        state().setStatus(ExecutionStatus::running);
    }
}

void RunTracker::markAppTerminated() {
    const auto self = m_item.shared_from_this();
    // An application that this program launched and that ended in its first moments ended its launch: that
    // end is the launch's outcome, not the end of a run. A stop owns the status of the end it caused.
    const auto application = m_item.app();
    const auto early = application ? application->earlyExitStatus() : std::nullopt;
    // Without an application the end was recorded already (a second report of it changes nothing).
    const bool recorded = !application && (m_item.status() == ExecutionStatus::failed ||
                                           m_item.status() == ExecutionStatus::succeeded);
    if (early && m_item.status() != ExecutionStatus::terminated && !m_item.isTerminating()) {
        recordEarlyEnd(*application, *early);
    } else if (m_item.status() != ExecutionStatus::terminated && !recorded) {
        state().setStatus(ExecutionStatus::terminated);
        state().setEndTime(forgekit::Clock::current().preciseNow());
    }
    state().appTerminatedObserver().cancel();
    state().setApp(nullptr);
}

void RunTracker::recordEarlyEnd(const platform::RunningApplication& application, int exitStatus) {
    const auto self = m_item.shared_from_this();
    state().setExitCode(exitStatus);
    state().setEndTime(forgekit::Clock::current().preciseNow());
    // Status 0 at once: it handed over to an instance that runs already, or did its job.
    if (exitStatus == 0) {
        state().setStatus(ExecutionStatus::succeeded);
        return;
    }
    const QString reason = endedAtOnceText(exitStatus);
    state().setLaunchFailure(reason);
    state().setStatus(ExecutionStatus::failed);
    // It did launch; then it ended. Named by its path, as the line of its launch names it.
    const auto identifier = application.bundleIdentifier();
    forgekit::AppLogger::error(QStringLiteral("App ") + m_item.path() + QStringLiteral(" (") +
                               (identifier ? *identifier + QStringLiteral(", ") : QString()) +
                               QStringLiteral("pid %1) ended with status %2 within %3 seconds of its launch")
                                   .arg(application.pid())
                                   .arg(exitStatus)
                                   .arg(platform::RunningApplication::earlyEndMilliseconds / 1000));
}

QString RunTracker::endedAtOnceText(int exitStatus) {
    return QStringLiteral("it ended with status %1 within %2 seconds of its launch")
        .arg(exitStatus)
        .arg(platform::RunningApplication::earlyEndMilliseconds / 1000);
}

void RunTracker::takeOverRun(ItemState previous) {
    const auto self = m_item.shared_from_this();
    auto run = previous.handOverRun();

    state().setProcess(run.process);
    // The end of the run now reaches this item; the handler installed at launch named the other one.
    if (run.process)
        state().launcher().followProcessEnd(run.process);
    state().holdAdoptedProcess(std::move(run.adoptedProcess), run.pid);
    state().setStdoutFilePath(run.stdoutFilePath);
    state().setStderrFilePath(run.stderrFilePath);
    state().setOutputNotCaptured(std::move(run.outputNotCaptured));
    state().setStartTime(run.startTime);
    state().setTerminationTimestamps(std::move(run.terminationTimestamps));
    state().setStatus(ExecutionStatus::running);
    if (run.app)
        observeApp(run.app);
}

std::optional<QString> RunTracker::stdoutText() const {
    return capturedText(m_item.stdoutFilePath());
}

std::optional<QString> RunTracker::stderrText() const {
    return capturedText(m_item.stderrFilePath());
}

} // namespace dawnbox
