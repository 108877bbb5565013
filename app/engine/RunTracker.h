#pragma once

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/StartupItemType.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <sys/types.h>

namespace dawnbox {

class StartupItem;
class ProcessLookup;
struct InstanceKey;
struct ProcessOutputFiles;

/// Follows one item's run: finds a running instance of the item and adopts it, watches an application until
/// it ends, hands a run over to the item that a renamed file becomes, and reads the run's captured output.
/// Part of its item, whose tracking members it serves.
class RunTracker {
public:
    explicit RunTracker(StartupItem& item)
        : m_item(item) {}
    RunTracker(const RunTracker&) = delete;
    RunTracker& operator=(const RunTracker&) = delete;

    void fetchProcessInfo(const QUrl& url, StartupItemType type);
    void fetchProcessInfo(const InstanceKey& key, ProcessLookup& lookup);
    forgekit::WorkItemPtr fetchProcessInfoInBackground();
    void adoptRunningApp(const platform::RunningApplicationPtr& application);
    void adoptProcess(pid_t pid);
    void adoptProcess(const platform::ProcessHandlePtr& process, const ProcessOutputFiles& outputFiles,
                      const std::optional<forgekit::PreciseDate>& started);
    void observeApp(const platform::RunningApplicationPtr& application);
    void markAppTerminated();
    void takeOverRun(StartupItem& previous);
    std::optional<QString> stdoutText() const;
    std::optional<QString> stderrText() const;

private:
    void adoptProcess(const platform::ProcessHandlePtr& process, pid_t pid,
                      const ProcessOutputFiles& outputFiles,
                      const std::optional<forgekit::PreciseDate>& started);

    StartupItem& m_item;
};

} // namespace dawnbox
