#pragma once

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/Repeater.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/FolderScan.h"
#include "app/engine/ItemFolderWatch.h"
#include "app/engine/ItemHost.h"
#include "app/engine/LaunchQueue.h"
#include "app/engine/LaunchSequence.h"
#include "app/engine/StartupItem.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace forgekit {
class AsyncTask;
class LaunchBatch;
} // namespace forgekit

namespace dawnbox {

/// The variables of `printenv` output (trimmed): one "NAME=value" per line, empty lines skipped. Leading "="
/// signs of a line are passed over; the name runs to the next "=" and the value is all that follows it,
/// further "=" included. Lines without a name or without a value give nothing; a later line of the same
/// name wins.
forgekit::ProcessEnvironment parseShellEnvironment(const QString& output);

/// The order of sub-folders: by their components joined with "/", lower-cased and compared like item names
/// (`nameSortKey`). Folders whose joined texts differ only in letter case are unordered.
bool folderLess(const StartupItem::FolderComponents& a, const StartupItem::FolderComponents& b);

/// The owner of the startup items: creates, scans and watches the item folder and keeps the lists the main
/// window shows. Main thread only. Each assignment to an observable property emits the property's signal,
/// also when the value is unchanged. Its rooms: the scan (`FolderScan`), the watch (`ItemFolderWatch`) and
/// the launch of all items (`LaunchSequence`), each reaching it through an interface of its own.
class StartupManager : public QObject, public ItemHost, private FolderScanHost, private LaunchSequenceHost {
    Q_OBJECT

public:
    using ItemList = ItemHost::ItemList;
    using FolderComponents = StartupItem::FolderComponents;

    /// The one manager of the application, created on first use and kept for the life of the process (tests
    /// reset it). Like any manager, it checks no processes and asks no shell until `start()`.
    static StartupManager& shared();

    /// A manager of its own (a test's, or a window's preview), whose items reach it and not the shared one;
    /// it checks no processes and asks no shell until told. The application uses `shared()`.
    explicit StartupManager(QObject* parent = nullptr);
    /// Starts the process check and, in the background, the fetch of the login shell's environment. The
    /// program calls it once for its manager as it starts; later calls do nothing. The fetch refers to the
    /// manager until it ends: only a manager kept for the process is started. The login shell starts several
    /// programs, which would compete with the start-up and the first items for the processor, so the fetch
    /// begins once the start-up has gone far enough: when a launch without a start delay has started all its
    /// items at once, or the first of items started a delay apart; at once when a launch is scheduled after a
    /// start delay (its items get the environment); and at the latest `shellFetchLatestSeconds` after this
    /// call.
    void start();
    /// How long after `start()` the fetch of the login shell's environment begins at the latest.
    static constexpr double shellFetchLatestSeconds = 0.5;
    /// The manager was started and the fetch of the login shell's environment has not begun yet.
    bool shellFetchDue() const { return m_shellFetchLatest != nullptr; }
    /// Stops this manager's folder watch, whose handler refers to it.
    ~StartupManager() override;

    /// Creates the item folder (with missing parents) when nothing exists at its path. Failures are logged.
    void createItemFolder();
    /// Rescans the item folder into `startupItems`, keeping the objects of items already known by URL, and
    /// starts one background process lookup per item after cancelling those of the previous scan that have
    /// not begun. The lookups of one scan share one reading of the process table and one background thread,
    /// and run in name order, so that a launch's first item waits for its own lookup alone. An entry that has
    /// not changed since an earlier scan is not read again: neither for its type and values nor for its
    /// lookup's key.
    /// The changes that the folder's watch has been told of when the scan begins are covered by it: the
    /// watch rescans only for later ones (an add flow that writes an entry and rescans costs one scan).
    void loadStartupItems();
    /// The lookups of the latest scan are still running (or their findings are on their way to the items).
    bool lookupsRunning() const { return m_folderScan.lookupsRunning(); }
    /// Begins reading the process table now, in the background, for the lookups of the next scan, so that the
    /// reading overlaps with whatever comes before that scan (the program's start-up) instead of following
    /// it. A scan that comes later than `readAheadLimitSeconds` after this call reads the table afresh, and
    /// so do the scans after it.
    void readProcessTableAhead();
    /// How old a reading of the process table begun ahead may be when a scan comes to use it.
    static constexpr double readAheadLimitSeconds = FolderScan::readAheadLimitSeconds;
    /// Watches the current item folder; every event that reports an entry created, removed, renamed or
    /// modified rescans it, and so does one that reports a new mode or owner of an item or a sub-folder
    /// (which decide whether it can be run or read). The watch sees only what changes after it began: a
    /// caller scans after it (the first scan included), so that nothing falls between. When the folder goes
    /// (removed, moved away or replaced) its watch ends: the manager looks for it every
    /// `folderReturnCheckSeconds` until a folder is at the item folder's path again, then watches and scans
    /// that one. The items stay until the first look finds the folder still gone (so a folder moved away and
    /// back keeps them, runs and all); a scan then shows it missing. An item whose file is at the same path
    /// when the folder comes back later (the same file: device and inode) is the item it was, run and output
    /// kept. A refused watch is logged; a folder that is missing is looked for the same way.
    void watchItemFolder();
    /// How often a missing item folder is looked for. Nothing is looked for while the folder is there.
    static constexpr double folderReturnCheckSeconds = 2.0;
    /// Recomputes `folders` (from `startupItems`), the per-type lists and `allLaunched` (both from
    /// `filteredStartupItems` when set, else from `startupItems`).
    void rebuildItemLists();

    // The launch of all items (`LaunchSequence`); the stop, the process check, the login shell's environment
    // and the quit (StartupManagerRuns.cpp). Main thread, except where said otherwise.

    /// Launches every item after `delay` seconds, or after the `startupDelay` setting when none is given; a
    /// delay of 0 or less calls `launchItems` within the call.
    void launchStartupItems(std::optional<double> delay = std::nullopt);
    /// The launch at login: `launchStartupItems` after the start delay, its progress kept in a record at
    /// `recordPath` (see `LoginLaunchRecord`) until it completes or is cancelled, so that the run that
    /// replaces this one after a crash can finish it. Where the scan before it started the first item (see
    /// `launchFirstItemWithNextScan`), it starts the others.
    void launchStartupItemsAtLogin(const forgekit::FilePath& recordPath);
    /// Tells the next scan that the launch at login follows it at once (`launchStartupItemsAtLogin` with
    /// `recordPath`). When it is the first scan and neither the start delay nor the delay between items is
    /// set, the scan begins that launch itself with the first item in name order: as soon as that item and
    /// its lookup are known, before the rest of the folder is read (a large folder would keep the first item
    /// waiting for all of it). The item is adopted instead when it runs already, and left to the launch when
    /// what runs cannot be told from the item alone (a process started in a capture folder of its name, which
    /// another entry could share).
    void launchFirstItemWithNextScan(const forgekit::FilePath& recordPath);
    /// How long the first item waits for the reading of the process table begun as the program started,
    /// before it is left to the launch.
    static constexpr double firstItemReadingWaitSeconds = FolderScan::firstItemReadingWaitSeconds;
    /// Finishes the launch at login that this process began before a crash relaunched it in place, as the
    /// record at `recordPath` tells: the items it had not started are started, those it started are not
    /// started again (a running one is adopted by the scan). The schedule counts from when the launch began:
    /// the start delay runs out at the time it was to, each item starts at its time, or at once when that
    /// has passed, and two items stay the delay between items apart. False, and nothing launched, when
    /// there is no such launch.
    bool finishLoginLaunch(const forgekit::FilePath& recordPath);
    /// The launch itself: with a `delayBetweenItems` above 0, adopts the applications that run already and
    /// schedules the other items in name order that many seconds apart (the first on a later turn of the
    /// main loop); otherwise starts every item in name order at once: those that fit in one slice of the
    /// main loop (`launchSliceNanoseconds`) within the call, the rest slice by slice on the turns that follow
    /// (each continuation one of `launchWorkItems`), so that a large folder never holds up the loop. While
    /// the latest scan's lookups run, each item waits for its own to have answered (on the main loop, at most
    /// `lookupWaitLimitSeconds` in all), so that an item that runs already is adopted rather than started a
    /// second time; a wait is one of `launchWorkItems`, and the items still start in name order.
    void launchItems();
    /// The longest wait of a launch for the lookups of the latest scan.
    static constexpr double lookupWaitLimitSeconds = LaunchSequence::lookupWaitLimitSeconds;
    /// How long one turn of the main loop goes on starting the items of a launch without a delay between
    /// them, before the rest follow on later turns (at least one item per turn).
    static constexpr std::int64_t launchSliceNanoseconds = LaunchSequence::launchSliceNanoseconds;
    /// At a launch at login without a delay between items, how long the first item has the processors to
    /// itself before the rest start: started together, their processes would slow its start several times
    /// (with 100 scripts on 8 processors, its shell and exec took 40-45 ms instead of about 12).
    static constexpr std::int64_t loginHeadStartMs = LaunchSequence::loginHeadStartMs;
    /// The thread that starts the child processes of this manager's launches, one at a time in name order,
    /// off the main loop.
    LaunchQueue& launchQueue() override { return m_launch.queue(); }
    /// What the starts of the launch under way share (the capture places and the item folder, each checked
    /// once); none while no launch is under way.
    std::shared_ptr<forgekit::LaunchBatch> launchBatch() override;
    /// The threads that start the child processes of keep-alive restarts off the main loop, beside the
    /// launches and side by side: the items that end together are due again together.
    LaunchQueue& restartQueue() { return m_restartQueue; }
    static constexpr std::size_t restartThreads = 4;
    /// How long the quit waits for the start of a child process that is under way.
    static constexpr double quitSpawnWaitSeconds = 2.0;
    /// Cancels the launches not yet run (with the starts of child processes queued and not begun) and the
    /// running stop of all items.
    void cancelLaunchAndStop();
    /// On a later turn of the main loop, stops every running item (and every item whose child is being
    /// started) and sets the others to not started, dropping their queued starts; the stops run side by side.
    /// `stopTask` is the handle of that work.
    void stopAll();
    /// Checks every 10 seconds that the processes adopted by pid alone still exist.
    void startProcessCheckTimer();
    /// Marks terminated, and forgets the pid of, every item known only by a pid whose process is gone.
    void checkProcessesAlive();
    /// Reads the login shell's environment into `shellEnv` (set on the main thread). Blocks until the shell
    /// ends; meant for a background thread. The shell leads a process group of its own, which
    /// `cleanUpOnQuit` ends: a login script that hangs must not outlive the program.
    void fetchShellEnvironment();
    /// Ends what the `onCleanup` setting names (applications, processes, shortcut runs) without waiting, and
    /// the fetch of the login shell's environment (a fetch that would begin later does not start). No child
    /// of an item starts from then on: queued starts are dropped, and one under way is waited for (at most
    /// `quitSpawnWaitSeconds`) and then counts as a running item.
    void cleanUpOnQuit();

    // Observable properties.

    bool windowClosed() const { return m_windowClosed; }
    void setWindowClosed(bool closed);
    /// Items moved to the Trash during this run. Every assignment makes this manager the items' own.
    const ItemList& recentlyDeletedStartupItems() const override { return m_recentlyDeletedStartupItems; }
    void setRecentlyDeletedStartupItems(ItemList items) override;
    /// The items of one type, in name order, from `filteredStartupItems` when set, else from `startupItems`.
    /// Every assignment emits `itemsOfTypeChanged` with the type.
    const ItemList& itemsOfType(StartupItemType type) const { return m_itemsOfType[index(type)]; }
    void setItemsOfType(StartupItemType type, ItemList items);
    const ItemList& appItems() const { return itemsOfType(StartupItemType::app); }
    const ItemList& scriptItems() const { return itemsOfType(StartupItemType::script); }
    const ItemList& binaryItems() const { return itemsOfType(StartupItemType::binary); }
    const ItemList& linkItems() const { return itemsOfType(StartupItemType::link); }
    const ItemList& otherItems() const { return itemsOfType(StartupItemType::other); }
    const ItemList& shortcutItems() const { return itemsOfType(StartupItemType::shortcut); }
    /// The distinct sub-folders, relative to the item folder, that hold at least one item, in `folderLess`
    /// order.
    const std::vector<FolderComponents>& folders() const { return m_folders; }
    void setFolders(std::vector<FolderComponents> folders);
    /// No item of the current list has not been started.
    bool allLaunched() const { return m_allLaunched; }
    void setAllLaunched(bool allLaunched) override;
    /// The process lookups started by the last scan.
    const std::vector<forgekit::WorkItemPtr>& fetchProcessInfoWorkItems() const override {
        return m_fetchProcessInfoWorkItems;
    }
    void setFetchProcessInfoWorkItems(std::vector<forgekit::WorkItemPtr> items) override;
    /// Every item of the item folder, in scan order. Every assignment makes this manager the items' own and
    /// rebuilds the lists.
    const ItemList& startupItems() const override { return m_startupItems; }
    void setStartupItems(ItemList items) override;
    /// Why others than the user and root could place or change items in the item folder, as the latest scan
    /// found it: the folder, or one above it, that they could change, and how to mend it ("/home/u/Startup
    /// may be written to by others (chmod go-w /home/u/Startup)"; see `forgekit::checkAlongPath`). None of
    /// the folder's items is then started. None when they cannot. The log says so once for each new reason.
    const std::optional<QString>& itemFolderProblem() const { return m_itemFolderProblem; }
    /// The sidebar's filter result; none means no filter. Every assignment rebuilds the lists.
    const std::optional<ItemList>& filteredStartupItems() const { return m_filteredStartupItems; }
    void setFilteredStartupItems(std::optional<ItemList> items);

    // State of launching and stopping all items.

    /// A launch of all items is pending or running.
    bool launchInProgress() const { return m_launchInProgress; }
    void setLaunchInProgress(bool inProgress) override;
    /// A stop of all items is running.
    bool stopInProgress() const { return m_stopInProgress; }
    void setStopInProgress(bool inProgress);
    /// The scheduled launches.
    const std::vector<forgekit::WorkItemPtr>& launchWorkItems() const override { return m_launchWorkItems; }
    void setLaunchWorkItems(std::vector<forgekit::WorkItemPtr> items) override;
    /// The latest stop of all items; null before the first.
    const std::shared_ptr<forgekit::AsyncTask>& stopTask() const { return m_stopTask; }
    void setStopTask(std::shared_ptr<forgekit::AsyncTask> task);
    /// The repeating check that adopted processes still exist; null when none runs.
    const std::shared_ptr<forgekit::Repeater>& processCheckTimer() const { return m_processCheckTimer; }
    void setProcessCheckTimer(std::shared_ptr<forgekit::Repeater> timer);
    /// The login shell's environment, handed to the scripts and binaries launched (plain, not observable).
    const std::optional<forgekit::ProcessEnvironment>& shellEnv() const override { return m_shellEnv; }
    void setShellEnv(std::optional<forgekit::ProcessEnvironment> environment);

    // Settings, read afresh at every use.

    /// The item folder.
    QUrl dawnboxPath() const override;
    QObject* hostObject() override { return this; }
    /// Seconds to wait before launching all items.
    double startupDelay() const override;
    /// Seconds between two launches.
    double delayBetweenItems() const override;

signals:
    void windowClosedChanged();
    void recentlyDeletedStartupItemsChanged();
    void itemsOfTypeChanged(dawnbox::StartupItemType type);
    void foldersChanged();
    void launchInProgressChanged();
    void stopInProgressChanged();
    void allLaunchedChanged();
    void launchWorkItemsChanged();
    void stopTaskChanged();
    void fetchProcessInfoWorkItemsChanged();
    void processCheckTimerChanged();
    void startupItemsChanged();
    void filteredStartupItemsChanged();
    void itemFolderProblemChanged();
    /// The lookups of the latest scan have all ended and their findings reached the items.
    void lookupsFinished();

private:
    // What the scan asks of the manager (`FolderScanHost`).
    void setItemFolderProblem(std::optional<QString> problem) override;
    void claimItem(StartupItem& item) override;
    std::optional<forgekit::FilePath> takeFirstItemLaunch() override;
    void beginLaunchWithFirstItem(const StartupItemPtr& first, const forgekit::FilePath& recordPath) override;
    void lookupsAnswered() override;
    void lookupsEnded() override;

    /// Begins `fetchShellEnvironment` in the background while it is due (see `start()`).
    void beginShellEnvironmentFetch() override;
    bool m_windowClosed = false;
    bool m_started = false;
    /// While the fetch of the login shell's environment is due: the moment it begins at the latest.
    forgekit::WorkItemPtr m_shellFetchLatest;
    /// The login shell while it runs, and whether the program is quitting (so none is to run); any thread.
    std::mutex m_shellFetchMutex;
    forgekit::ProcessPtr m_shellFetch;
    bool m_quitting = false;
    std::optional<QString> m_itemFolderProblem;
    ItemList m_recentlyDeletedStartupItems;
    static constexpr std::size_t index(StartupItemType type) { return static_cast<std::size_t>(type); }
    std::array<ItemList, allStartupItemTypes.size()> m_itemsOfType;
    std::vector<FolderComponents> m_folders;
    bool m_launchInProgress = false;
    bool m_stopInProgress = false;
    bool m_allLaunched = false;
    std::vector<forgekit::WorkItemPtr> m_launchWorkItems;
    std::shared_ptr<forgekit::AsyncTask> m_stopTask;
    std::vector<forgekit::WorkItemPtr> m_fetchProcessInfoWorkItems;
    std::shared_ptr<forgekit::Repeater> m_processCheckTimer;
    std::optional<forgekit::ProcessEnvironment> m_shellEnv;
    ItemList m_startupItems;
    std::optional<ItemList> m_filteredStartupItems;
    std::shared_ptr<forgekit::LaunchBatch> m_launchBatch;
    LaunchQueue m_restartQueue{restartThreads};
    /// The scan of the item folder (`loadStartupItems`), and the launch of all items, which waits for the
    /// scan's lookups.
    FolderScan m_folderScan{*this};
    LaunchSequence m_launch{*this, m_folderScan};
    /// The watch of the item folder (`watchItemFolder`).
    ItemFolderWatch m_folderWatch{*this};
};

} // namespace dawnbox
