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
class ItemState;
class ProcessLookup;
struct InstanceKey;
struct ProcessOutputFiles;

/// Follows one item's run: finds a running instance of the item and adopts it, watches an application until
/// it ends, hands a run over to the item that a renamed file becomes, and reads the run's captured output.
/// Part of its item, which it changes through `ItemState`.
class RunTracker {
public:
    explicit RunTracker(StartupItem& item)
        : m_item(item) {}
    RunTracker(const RunTracker&) = delete;
    RunTracker& operator=(const RunTracker&) = delete;

    /// Looks for a running instance of the item file at `url` of type `type` and adopts it on the main
    /// thread (see `StartupItem::fetchProcessInfoInBackground`). Runs on a background thread; reads nothing
    /// of the item but `shortcut`.
    void fetchProcessInfo(const QUrl& url, StartupItemType type);
    /// The same with the item's `key` and a `lookup` that the lookups of one scan share. Background thread.
    void fetchProcessInfo(const InstanceKey& key, ProcessLookup& lookup);
    forgekit::WorkItemPtr fetchProcessInfoInBackground();
    /// Takes `application` as the item's running instance. Main thread.
    void adoptRunningApp(const platform::RunningApplicationPtr& application);
    /// Takes the process that has `pid` now as the item's running instance, with its output files and start
    /// time. Main thread.
    void adoptProcess(pid_t pid);
    /// The same with the process held already and its output files and start read (on a background thread).
    void adoptProcess(const platform::ProcessHandlePtr& process, const ProcessOutputFiles& outputFiles,
                      const std::optional<forgekit::PreciseDate>& started);
    /// Stores `application` in `app` and watches it until it ends (replacing an earlier observation).
    void observeApp(const platform::RunningApplicationPtr& application);
    /// The application launched outside this program is the item's (see `StartupItem::adoptLaunchedApp`).
    void adoptLaunchedApp(const platform::RunningApplicationPtr& application);
    /// The application has ended: terminated, or, when this program launched it and it ended within its
    /// first moments (`RunningApplication::earlyExitStatus`), as `recordEarlyEnd` records it.
    void markAppTerminated();
    /// Records that the launched `application` ended at once with `exitStatus`: succeeded with 0 (it handed
    /// over or did its job), else failed with the reason, which the log tells. Main thread.
    void recordEarlyEnd(const platform::RunningApplication& application, int exitStatus);
    /// "it ended with status 255 within 3 seconds of its launch" (a signal's end is 128 and its number).
    static QString endedAtOnceText(int exitStatus);
    /// Takes over the live run of `previous`, an item whose file this item's file is under a new name: its
    /// process (with the handling of its end) or pid or application, output files, start time and keep-alive
    /// history; `previous` keeps nothing that could report on the run. Main thread.
    void takeOverRun(ItemState previous);
    std::optional<QString> stdoutText() const;
    std::optional<QString> stderrText() const;

private:
    void adoptProcess(const platform::ProcessHandlePtr& process, pid_t pid,
                      const ProcessOutputFiles& outputFiles,
                      const std::optional<forgekit::PreciseDate>& started);

    /// The door to the item's state.
    ItemState state() const;

    StartupItem& m_item;
};

} // namespace dawnbox
