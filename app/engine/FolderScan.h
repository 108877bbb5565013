#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/StartupItem.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace dawnbox {

class ProcessMemory;
class ProcessTableReading;
struct FoundEntry;

/// The items in name order (`StartupItem::operator<`); items of equal names keep their order.
std::vector<StartupItemPtr> sortedByName(std::vector<StartupItemPtr> items);

/// What a scan of the item folder needs of the manager whose lists it fills. `StartupManager` is the one
/// host. Main thread.
class FolderScanHost {
public:
    using ItemList = std::vector<StartupItemPtr>;

    /// The item folder.
    virtual QUrl dawnboxPath() const = 0;
    virtual const ItemList& startupItems() const = 0;
    virtual void setStartupItems(ItemList items) = 0;
    virtual const std::vector<forgekit::WorkItemPtr>& fetchProcessInfoWorkItems() const = 0;
    virtual void setFetchProcessInfoWorkItems(std::vector<forgekit::WorkItemPtr> items) = 0;
    /// Why others could change the items, as the scan found the folder (`StartupManager::itemFolderProblem`).
    virtual void setItemFolderProblem(std::optional<QString> problem) = 0;
    /// Makes an item that the scan made ahead of its list the host's own.
    virtual void claimItem(StartupItem& item) = 0;
    /// The record of the launch at login that this scan is to begin with its first item; none when it is not
    /// to (see `StartupManager::launchFirstItemWithNextScan`). Asked once per scan.
    virtual std::optional<forgekit::FilePath> takeFirstItemLaunch() = 0;
    /// Begins that launch with `first`, whose running instance the scan has looked for.
    virtual void beginLaunchWithFirstItem(const StartupItemPtr& first,
                                          const forgekit::FilePath& recordPath) = 0;
    /// More of the latest scan's lookups have handed their findings to their items.
    virtual void lookupsAnswered() = 0;
    /// The latest scan's lookups have all ended.
    virtual void lookupsEnded() = 0;

protected:
    ~FolderScanHost() = default;
};

/// The scan of the item folder for its manager (see `StartupManager::loadStartupItems`): lists the folder,
/// reads its entries, merges them into the manager's items and looks up, in the background, what runs of
/// them already. Main thread.
class FolderScan {
public:
    using ItemList = FolderScanHost::ItemList;
    /// Keys made by a scan's lookups, with the entries they were made from, for their items to keep.
    using KeysMade =
        std::vector<std::tuple<std::weak_ptr<StartupItem>, std::shared_ptr<const InstanceKey>, ItemStamp>>;

    explicit FolderScan(FolderScanHost& host);
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    /// Scans the item folder into the host's items (`StartupManager::loadStartupItems`).
    void run();
    /// The lookups of the latest scan are still running (`StartupManager::lookupsRunning`).
    bool lookupsRunning() const { return m_lookupsRunning; }
    /// Begins reading the process table for the next scan (`StartupManager::readProcessTableAhead`).
    void readProcessTableAhead();
    /// How old a reading of the process table begun ahead may be when a scan comes to use it.
    static constexpr double readAheadLimitSeconds = 1.0;
    /// How long the first item waits for the reading of the process table begun as the program started,
    /// before it is left to the launch.
    static constexpr double firstItemReadingWaitSeconds = 0.2;

    // What a launch waits for (`StartupManager::launchItems`).

    /// Whether `item` may start as far as lookups go: the latest scan's lookup of it has handed its finding
    /// to it, or no lookup of it runs, or the wait for them is over.
    bool lookupAnswered(const StartupItem& item) const;
    /// The wait for the latest scan's lookups has run out: launches go on without them.
    void endWaitForLookups() { m_waitOver = true; }
    /// The paths of the items whose lookups of the latest scan still run.
    QStringList lookupsUnderWay() const;

private:
    // The steps of a scan, in their order.
    struct Listing;
    struct KnownItems;
    struct EntryReading;
    struct Merge;
    struct Lookups;
    /// Walks the item folder as it is now.
    Listing listItemFolder();
    /// Sets the host's `itemFolderProblem` from what the item folder `root` is now.
    void checkItemFolder(const forgekit::FilePath& root);
    /// Where the scan is to begin the launch at login (see `StartupManager::launchFirstItemWithNextScan`):
    /// makes the item of the first entry of `listing` in name order and has the host start it (or adopt what
    /// runs of it). Null when it does not (the launch then starts every item).
    StartupItemPtr startFirstItem(Listing& listing);
    /// The item of the first entry of `listing` in name order, made as the rest of the scan makes an item;
    /// null when that entry is gone or a folder.
    static StartupItemPtr makeFirstItem(Listing& listing);
    /// Looks for what runs of `item` in the reading of the process table begun ahead, and adopts it. False
    /// when that cannot be told yet.
    bool lookUpFirstItem(StartupItem& item);
    /// The items that the entries of `listing` may keep, by path (`first`: an item made for it already).
    KnownItems knownItems(const Listing& listing, const StartupItemPtr& first);
    /// Reads what each entry is, on a few threads (this one among them): whether it changed since its item
    /// read it, and its type. Entries gone since the walk listed them leave `listing`.
    static std::vector<EntryReading> readEntries(Listing& listing, const KnownItems& known);
    /// Drops the entries that have gone since the walk listed them, with their readings.
    static void dropGoneEntries(std::vector<FoundEntry>& found, std::vector<EntryReading>& readings);
    /// The new list of items: known ones kept (what changed assigned), new ones made.
    static Merge mergeEntries(Listing& listing, const std::vector<EntryReading>& readings);
    /// New items whose file is that of an item that has gone (a rename, a move) take over its run.
    void handOverRenamedRuns(const Merge& merge);
    /// Cancels the lookups of the scan before and starts those of this one, but for `lookedUp` (none: all).
    void startLookups(const Listing& listing, const StartupItemPtr& lookedUp = nullptr);
    /// The lookups of the items of `order` that do not run, and what those that run lend them.
    static Lookups lookupsOf(const ItemList& order, const Listing& listing, const StartupItemPtr& lookedUp,
                             bool keysServe);
    /// Begins counting the answers of scan `m_scan` for `items`, in their order.
    void beginLookupProgress(std::vector<std::weak_ptr<StartupItem>> items);
    /// Runs `lookups` in the background; how far they come reaches `answerLookups` and `finishLookups`.
    void runLookups(Lookups lookups);
    /// Runs on the main thread when the first `answered` lookups of scan `scan` have handed their findings
    /// to their items.
    void answerLookups(std::uint64_t scan, std::size_t answered, const KeysMade& made);
    /// Runs on the main thread when the lookups of scan `scan` have ended.
    void finishLookups(std::uint64_t scan);

    FolderScanHost& m_host;
    /// What the log said of the item folder's problem, while it lasts.
    std::optional<QString> m_loggedItemFolderProblem;
    /// The items of the item folder when a scan last found it gone, until a scan finds it again.
    ItemList m_itemsOfGoneFolder;
    /// Counts the scans; the lookups of each report their end with its number.
    std::uint64_t m_scan = 0;
    bool m_lookupsRunning = false;
    /// The items of the latest scan's lookups, in the order of `fetchProcessInfoWorkItems` (name order), and
    /// each one's place in it.
    std::vector<std::weak_ptr<StartupItem>> m_lookupItems;
    std::unordered_map<const StartupItem*, std::size_t> m_lookupPositions;
    /// How many of the latest scan's lookups, in that order, have handed their findings to their items.
    std::size_t m_lookupsAnswered = 0;
    /// The wait for the latest scan's lookups has run out.
    bool m_waitOver = false;
    /// Where the item folder led when the items' kept keys were made.
    std::optional<forgekit::FilePath> m_keysRoot;
    /// The reading of the process table begun for the next scan.
    std::shared_ptr<ProcessTableReading> m_processTableAhead;
    /// What the readings of the process table keep of the processes they read, for the next reading.
    std::shared_ptr<ProcessMemory> m_processMemory;
    /// Background work refers to the scan through this: gone with the scan.
    std::shared_ptr<FolderScan*> m_self = std::make_shared<FolderScan*>(this);
};

} // namespace dawnbox
