#include "app/engine/StartupItem.h"

#include "Forgekit/Extensions/FilePathHelpers.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ProcessTracking.h"
#include "platform/ProcessTable.h"

#include <QStringDecoder>
#include <limits>

namespace dawnbox {

using forgekit::FilePath;

namespace {

// Captured output is read as UTF-8; output that is no UTF-8 text counts as unreadable.
std::optional<QString> capturedText(const std::optional<FilePath>& path) {
    if (!path)
        return std::nullopt;
    // Only a regular file: a FIFO named by another process's environment would block the main thread.
    const auto data = forgekit::readRegularFile(*path, std::numeric_limits<qint64>::max());
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void StartupItem::fetchProcessInfo(const QUrl& url, StartupItemType type) {
    const auto path = itemPath(url);
    if (!path)
        return;
    const FilePath resolved = resolvedItemTarget(*path);
    const std::weak_ptr<StartupItem> weak = weak_from_this();

    std::optional<QString> pattern;
    switch (type) {
    case StartupItemType::app: {
        const auto workspace = platform::Workspace::shared();
        const auto identifier = workspace->bundleIdentifier(resolved);
        if (!identifier)
            return;
        const auto running = workspace->runningApplications(*identifier);
        if (running.empty())
            return;
        forgekit::runOnMainAsync([weak, application = running.front()] {
            if (const auto item = weak.lock())
                item->adoptRunningApp(application);
        });
        return;
    }
    case StartupItemType::script:
    case StartupItemType::binary:
        pattern = resolved.string();
        break;
    case StartupItemType::shortcut: {
        const auto shortcut = m_shortcut;
        if (!shortcut)
            return;
        pattern = shortcut->identifier.isEmpty() ? shortcut->name : shortcut->identifier;
        break;
    }
    case StartupItemType::link:
    case StartupItemType::other:
        return;
    }

    const auto pid = platform::ProcessTable::shared()->newestMatching(*pattern);
    if (!pid)
        return;
    forgekit::runOnMainAsync([weak, pid = *pid] {
        if (const auto item = weak.lock())
            item->adoptProcess(pid);
    });
}

forgekit::WorkItemPtr StartupItem::fetchProcessInfoInBackground() {
    return forgekit::runInBackground([weak = weak_from_this(), url = m_url, type = m_type] {
        if (const auto self = weak.lock())
            self->fetchProcessInfo(url, type);
    });
}

void StartupItem::adoptRunningApp(const platform::RunningApplicationPtr& application) {
    const auto self = shared_from_this();
    setStartTime(application ? application->launchDate() : std::nullopt);
    // Running before the observation starts: an application that has ended by now is then marked terminated
    // at once, instead of being shown as running with nothing left to watch.
    setStatus(ExecutionStatus::running);
    observeApp(application);
}

void StartupItem::adoptProcess(pid_t pid) {
    const auto self = shared_from_this();
    setPid(pid);
    const auto files = processOutputFilePaths(pid);
    setStdoutFilePath(files.stdoutFilePath);
    setStderrFilePath(files.stderrFilePath);
    setStartTime(processStartTime(pid));
    setStatus(ExecutionStatus::running);
}

void StartupItem::observeApp(const platform::RunningApplicationPtr& application) {
    m_appTerminatedObserver.cancel();
    setApp(application);
    if (!application)
        return;
    // Main thread only: the observation delivers there. Set once the end has been handled, so that an
    // application that has ended already (reported within `observeTerminated`) leaves no observation behind.
    const auto ended = std::make_shared<bool>(false);
    auto observation = application->observeTerminated([weak = weak_from_this(), ended](bool terminated) {
        if (!terminated || *ended)
            return;
        *ended = true;
        if (const auto item = weak.lock()) {
            item->m_appTerminatedObserver.cancel();
            item->markAppTerminated();
        }
    });
    if (!*ended)
        setAppTerminatedObserver(std::move(observation));
}

void StartupItem::markAppTerminated() {
    const auto self = shared_from_this();
    if (m_status != ExecutionStatus::terminated) {
        setStatus(ExecutionStatus::terminated);
        setEndTime(forgekit::Clock::current().preciseNow());
    }
    m_appTerminatedObserver.cancel();
    setApp(nullptr);
}

std::optional<QString> StartupItem::stdoutText() const {
    return capturedText(m_stdoutFilePath);
}

std::optional<QString> StartupItem::stderrText() const {
    return capturedText(m_stderrFilePath);
}

} // namespace dawnbox
