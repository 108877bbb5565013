#pragma once

// The engine's own door to an item's state; see `ItemState`. Only the engine includes this header.

#include "app/engine/ItemHost.h"
#include "app/engine/StartupItem.h"
#include "app/engine/StartupItemFields.h"

namespace dawnbox {

/// The one door through which an item's state changes: every assignment of its properties, and its parts.
///
/// `StartupItem`'s own public surface is reading and commands. What carries the commands out (its parts
/// ItemLauncher, RunTracker, ItemKeepAlive and ItemTrash) and the manager that scans items into being write
/// the item through an `ItemState`. This header is the engine's own: `tools/check-layers.py` lets no file
/// outside the engine include it, so the views, the shell and everyone else read and command, and never
/// set (tests make states through `tests/app/engine/ItemStates.h`). A plain handle, made where needed:
/// `ItemState(item).setStatus(...)`. Main thread, as the item is.
///
/// Each assignment signals the property's own change and then the item's `changed`, also when the value is
/// unchanged; `adoptedProcess`, `appTerminatedObserver`, `fileIdentity`, `stamp` and `manager` are plain
/// values and signal nothing.
class ItemState {
public:
    using FolderComponents = StartupItem::FolderComponents;

    explicit ItemState(StartupItem& item)
        : m_item(item) {}

    StartupItem& item() const { return m_item; }
    /// The manager that holds the item, as its parts reach it; none for an item of no manager.
    ItemHost* host() const;

    void setFolder(std::optional<FolderComponents> folder);
    void setStdoutFilePath(std::optional<forgekit::FilePath> path);
    void setStderrFilePath(std::optional<forgekit::FilePath> path);
    void setOutputNotCaptured(std::optional<QString> reason);
    void setLaunchFailure(std::optional<QString> reason);
    void setKeepAliveGaveUp(bool gaveUp);
    void setDidNotEnd(bool didNotEnd);
    void setName(const QString& name);
    void setType(StartupItemType type);
    void setExitCode(std::optional<std::int32_t> exitCode);
    void setStartTime(std::optional<forgekit::PreciseDate> time);
    void setEndTime(std::optional<forgekit::PreciseDate> time);
    void setIsTrashed(bool trashed);
    void setShortcut(std::optional<Shortcut> shortcut);
    /// True also ends `didNotEnd`: another stop or restart begins.
    void setIsTerminating(bool terminating);
    void setIcon(IconRef icon);
    /// Takes hold of the process that has `pid` now as the item's adopted process (see `adoptedProcess`);
    /// none lets go of it.
    void setPid(std::optional<pid_t> pid);
    /// Sets `adoptedProcess` and `pid` together (`process` may be null: a pid whose process is gone).
    void holdAdoptedProcess(platform::ProcessHandlePtr process, std::optional<pid_t> pid);
    /// True also ends `keepAliveGaveUp`: a start begins.
    void setLaunching(bool launching);
    /// Renews `path`, `ext` and `id`.
    void setUrl(const QUrl& url);
    /// Runs the keep-alive decision with the previous status.
    void setStatus(ExecutionStatus status);
    /// Renews the output file paths with the process's own.
    void setProcess(std::shared_ptr<forgekit::Process> process);
    void setTerminationTimestamps(std::vector<std::int64_t> timestamps);
    void setApp(platform::RunningApplicationPtr app);
    forgekit::Subscription& appTerminatedObserver() const { return m_item.d->appTerminatedObserver; }
    void setAppTerminatedObserver(forgekit::Subscription observer);
    forgekit::ExpiringBool& ignoreKeepAlive() const { return *m_item.d->ignoreKeepAlive; }
    void setFileIdentity(std::optional<forgekit::FileIdentity> identity);
    /// A stamp that differs from the item's drops its kept key.
    void setStamp(std::optional<ItemStamp> stamp);
    /// Keeps `key` when `stamp` is the item's own stamp now; else keeps nothing.
    void keepInstanceKey(std::shared_ptr<const InstanceKey> key, const ItemStamp& stamp);
    void setManager(StartupManager* manager);

    /// What a run hands to the item that takes it over (see `RunTracker::takeOverRun`).
    struct Run {
        std::shared_ptr<forgekit::Process> process;
        platform::RunningApplicationPtr app;
        platform::ProcessHandlePtr adoptedProcess;
        std::optional<pid_t> pid;
        std::optional<forgekit::FilePath> stdoutFilePath;
        std::optional<forgekit::FilePath> stderrFilePath;
        std::optional<QString> outputNotCaptured;
        std::optional<forgekit::PreciseDate> startTime;
        std::vector<std::int64_t> terminationTimestamps;
    };
    /// Gives up the item's run without a signal: its process, application (the observation of its end
    /// cancelled), adopted process and the reason its output is not captured leave the item, so that
    /// nothing of it reports on the run any more; the rest is copied.
    Run handOverRun();

    // The item's parts, for the engine's own calls between them.
    ItemLauncher& launcher() const { return m_item.d->launcher; }
    RunTracker& tracker() const { return m_item.d->tracker; }
    ItemKeepAlive& keepAlive() const { return m_item.d->keepAlive; }

private:
    StartupItem& m_item;
};

} // namespace dawnbox
