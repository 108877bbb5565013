#pragma once

#include "app/engine/LaunchQueue.h"
#include "app/engine/RunOutputFolders.h"
#include "platform/Workspace.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>

namespace forgekit {
class Process;
} // namespace forgekit

namespace dawnbox {

class StartupItem;
class ItemState;

/// Launches one item by its type and records on it how the launch went: an application is opened through
/// the workspace, a script, binary or shortcut starts as a child process with captured output, and a link or
/// any other file is opened with its default handler. Part of its item, which it changes through `ItemState`.
/// An item that someone other than the user and root could have placed or changed (its entry, a link on the
/// way to its file, that file, or a folder above any of them; see `forgekit::checkAlongPath`) is not
/// started, nor is a script or binary that is no regular file: it fails with the reason, which the log
/// tells once. A child process's start checks the item right before the child begins, on the launch thread
/// when queued; other items are checked as they start. Main thread.
class ItemLauncher {
public:
    explicit ItemLauncher(StartupItem& item)
        : m_item(item) {}
    ItemLauncher(const ItemLauncher&) = delete;
    ItemLauncher& operator=(const ItemLauncher&) = delete;

    /// Starts the item. With `queue`, a child process is started by the launch thread of `queue`, after what
    /// was queued before it; the item stays `launching` until it has (or was dropped).
    void start(LaunchQueue* queue = nullptr);
    /// Opens an application item through the workspace, hidden when `hideAppOnLaunch` says so.
    void launchApp();
    /// Starts a script, binary or shortcut item as a child process with captured output.
    void launchProcess(LaunchQueue* queue = nullptr);
    /// The start of a child process was queued or is under way, and has not reached the item yet.
    bool spawnUnderWay() const { return m_spawn != nullptr; }
    /// Drops the start of the item's child process when it has not begun. True when it was dropped.
    bool dropQueuedSpawn();
    /// The start of the child of `previous` (an item renamed or moved) reaches this item instead: one under
    /// way hands its child here, one not begun is dropped and this item is started in its place. The output
    /// folders of the runs of `previous` count as this item's.
    void takeOverSpawn(ItemLauncher& previous);
    /// Opens a link item's target (its own file when it has none) with the default handler.
    void openLink();
    /// Opens any other file with its default application.
    void openOther();
    /// Records the outcome of opening the application: `application` or `error` as the workspace reported.
    void handleAppLaunch(const platform::RunningApplicationPtr& application,
                         const std::optional<platform::WorkspaceError>& error);
    /// Records the end of a launched process.
    void handleProcessTermination(const std::shared_ptr<forgekit::Process>& process);
    /// Hands the end of `process` (the item's launched child, or one it took over) to
    /// `handleProcessTermination` on the main thread while the item lives.
    void followProcessEnd(const std::shared_ptr<forgekit::Process>& process);
    /// Records how opening `url` went, as the opener answered the open numbered `serial` (`error` none:
    /// succeeded; else failed, with the reason logged).
    void handleOpenResult(std::uint64_t serial, const QUrl& url,
                          const std::optional<platform::WorkspaceError>& error);

private:
    struct Spawn;
    /// Records on the item what the start of its child process found.
    void finishSpawn(Spawn& spawn);
    /// The queued start `spawn` has ended (`ran`) or was dropped.
    void landSpawn(const std::shared_ptr<Spawn>& spawn, bool ran);
    /// Hands `url` to its default handler; the status follows when the opener answers.
    void openWithDefaultHandler(const QUrl& url);
    /// Fails the start for `reason` without starting anything.
    void refuse(const QString& reason);

    /// The door to the item's state.
    ItemState state() const;

    StartupItem& m_item;
    /// The number of the latest open of a link or other file, and whether its answer is still to come.
    std::uint64_t m_openSerial = 0;
    bool m_openPending = false;
    /// The queued start of the item's child process until it reaches the item, and its place in the queue.
    std::shared_ptr<Spawn> m_spawn;
    LaunchQueue::JobPtr m_spawnJob;
    /// What the log tells of the application being launched, once the workspace has not refused it.
    std::optional<QString> m_launchingAppText;
    /// The reason the last refused start was logged with; none once a start was not refused.
    std::optional<QString> m_loggedRefusal;
    /// The output folders of the item's latest runs.
    RunOutputFolders m_outputFolders;
};

} // namespace dawnbox
