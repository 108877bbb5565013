#include "app/engine/FolderScan.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/HeapPages.h"
#include "app/engine/ItemFolder.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/Settings.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

// A scan reads the files of many entries at once: with one more thread for every so many entries, up to a
// few (a thread costs about as much to wake as a few reads; more threads gain little on one disk).
constexpr std::size_t scanEntriesPerHelper = 64;
constexpr std::size_t scanHelpersMax = 3;
// What a new entry takes of the main thread's heap as the scan makes its item (about 3.5 KB for a script, its
// share of the readings and lists included); a little less, so that no more is readied than is used.
constexpr std::size_t heapBytesPerNewItem = 3 * 1024;

// The lookups of a scan tell the main thread how far they have come after these many (a launch's first item
// waits for the first alone), and then after every `lookupProgressStep`.
constexpr std::size_t lookupProgressFirst = 1;
constexpr std::size_t lookupProgressStep = 32;

// What one lookup of a scan needs of its item, read on the main thread when the scan ends.
struct LookupRequest {
    std::weak_ptr<StartupItem> item;
    FilePath path;
    StartupItemType type = StartupItemType::other;
    std::optional<Shortcut> shortcut;
    /// The key made from the entry as it is, kept since an earlier scan; null: it is made.
    std::shared_ptr<const InstanceKey> key;
    /// The path with its links resolved, where the scan knows it without asking the file system.
    std::optional<FilePath> resolved;
    /// The settled entry the key is made from, which the item keeps it for; none: not kept.
    std::optional<ItemStamp> stamp;
};

// What the lookups of one scan share: one reading of the process table, and every item's key.
struct ScanLookups {
    std::shared_ptr<ProcessTableReading> reading;
    std::vector<std::shared_ptr<const InstanceKey>> keys;
};

// A reading of the process table begun ahead while it is recent, else a new one (read when first needed).
std::shared_ptr<ProcessTableReading> recentReading(std::shared_ptr<ProcessTableReading> reading,
                                                   const std::shared_ptr<ProcessMemory>& memory) {
    if (reading && forgekit::Clock::current().monotonicNanoseconds() - reading->madeAt() >
                       static_cast<std::int64_t>(FolderScan::readAheadLimitSeconds * 1e9))
        reading.reset();
    if (!reading)
        reading = std::make_shared<ProcessTableReading>(memory);
    return reading;
}

// What the scan keeps of the entry: for a link also the file it leads to, which decides what the item is.
ItemStamp itemStamp(const FoundEntry& entry) {
    ItemStamp stamp{entryStamp(entry.info), std::nullopt};
    struct stat target {};
    if (S_ISLNK(entry.info.st_mode) && ::stat(entry.path.native().c_str(), &target) == 0)
        stamp.target = entryStamp(target);
    return stamp;
}

// The stamp an item keeps of its entry: none while the entry may still change within its times' precision.
std::optional<ItemStamp> keptStamp(const ItemStamp& stamp) {
    const bool settled = isSettled(stamp.entry) && (!stamp.target || isSettled(*stamp.target));
    return settled ? std::optional(stamp) : std::nullopt;
}

// The key of `nameSortKey` for the file name at the end of `path`, made from the name's bytes where they are
// ASCII (as most are).
QByteArray entrySortKey(const FilePath& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        QByteArray key(name.data(), static_cast<qsizetype>(name.size()));
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return key;
    }
    const auto last = path.lastComponent();
    return nameSortKey(last ? last->string() : QString());
}

} // namespace

std::vector<StartupItemPtr> sortedByName(std::vector<StartupItemPtr> items) {
    // Each name's key is made once and kept by its item, not made twice per comparison: the order of
    // `StartupItem::operator<`. A scan lists a folder's entries by their bytes, which for most folders is
    // this order already: one pass tells, and a sort of a thousand items is saved at every scan and launch.
    const auto less = [](const StartupItemPtr& a, const StartupItemPtr& b) {
        return a->sortKey() < b->sortKey();
    };
    if (!std::is_sorted(items.begin(), items.end(), less))
        std::stable_sort(items.begin(), items.end(), less);
    return items;
}

// What the scan found in the item folder: where it is and where it leads, whether it is there, and its
// entries in the order of the walk.
struct FolderScan::Listing {
    std::optional<FilePath> root;
    /// Where the folder leads: an entry in it that is no link is there, by the rest of its path.
    std::optional<FilePath> realRoot;
    bool folderThere = false;
    std::vector<FoundEntry> entries;
};

// The items the scan may keep, by path: the current ones, and those of a folder that has come back. Keyed
// by the items' own paths, which hold still while the scan runs.
struct FolderScan::KnownItems {
    std::unordered_map<std::string_view, StartupItemPtr> byPath;
    /// The items of a folder that went and has come back, held while the scan refers to them.
    std::unordered_map<std::string, StartupItemPtr> returned;
};

// What each entry's file says, read for many entries at once.
struct FolderScan::EntryReading {
    /// The entry has gone since it was listed (or is a folder now).
    bool gone = false;
    StartupItemPtr known;
    ItemStamp stamp;
    bool unchanged = false;
    StartupItemType type = StartupItemType::other;
};

// The new list of items, and which of them are new and which were kept.
struct FolderScan::Merge {
    ItemList result;
    ItemList created;
    std::unordered_set<const StartupItem*> kept;
};

FolderScan::FolderScan(FolderScanHost& host)
    : m_host(host)
    , m_processMemory(std::make_shared<ProcessMemory>()) {}

FolderScan::~FolderScan() = default;

void FolderScan::run() {
    Listing listing = listItemFolder();
    const StartupItemPtr first = startFirstItem(listing);
    // The heap that the new entries' items and readings take, readied at once (a thousand new items would
    // otherwise wait on about as many first writes to fresh pages).
    const std::size_t known = m_host.startupItems().size();
    if (listing.entries.size() > known)
        forgekit::prepareHeapPages((listing.entries.size() - known) * heapBytesPerNewItem);
    const KnownItems knownByPath = knownItems(listing, first);
    const std::vector<EntryReading> readings = readEntries(listing, knownByPath);
    Merge merge = mergeEntries(listing, readings);
    handOverRenamedRuns(merge);
    m_host.setStartupItems(std::move(merge.result));
    startLookups(listing, first);
    forgekit::requestFreeHeapReturn();
}

FolderScan::Listing FolderScan::listItemFolder() {
    Listing listing;
    listing.root = itemPath(m_host.dawnboxPath());
    if (listing.root) {
        checkItemFolder(*listing.root);
        listing.entries = scanItemFolder(*listing.root);
        listing.realRoot = resolvedItemTarget(*listing.root);
    }
    listing.folderThere = listing.root && isFolder(*listing.root);
    return listing;
}

void FolderScan::checkItemFolder(const FilePath& root) {
    // What fails here fails every item's own check, which walks the same way.
    const forgekit::PathCheck check = forgekit::checkAlongPath(root);
    std::optional<QString> problem;
    if (!check.missing && (!check.resolved || S_ISDIR(check.info.st_mode)))
        problem = check.problem;
    // Told once for each folder and reason, not at every scan; again when it comes back after a mend.
    const std::optional<QString> message =
        problem ? std::optional(QStringLiteral("None of the items in ") + root.string() +
                                QStringLiteral(" is started: ") + *problem)
                : std::nullopt;
    if (message && message != m_loggedItemFolderProblem)
        AppLogger::error(*message);
    m_loggedItemFolderProblem = message;
    m_host.setItemFolderProblem(std::move(problem));
}

StartupItemPtr FolderScan::startFirstItem(Listing& listing) {
    const auto recordPath = m_host.takeFirstItemLaunch();
    if (!recordPath || !m_host.startupItems().empty() || listing.entries.empty())
        return nullptr;
    auto item = makeFirstItem(listing);
    if (!item)
        return nullptr;
    m_host.claimItem(*item);
    if (!lookUpFirstItem(*item))
        return nullptr;
    m_host.beginLaunchWithFirstItem(item, *recordPath);
    return item;
}

StartupItemPtr FolderScan::makeFirstItem(Listing& listing) {
    // The first in name order, and of equal names the first found: the launch's order.
    std::size_t firstIndex = 0;
    QByteArray firstKey = entrySortKey(listing.entries.front().path);
    for (std::size_t index = 1; index < listing.entries.size(); ++index) {
        QByteArray key = entrySortKey(listing.entries[index].path);
        if (key < firstKey) {
            firstKey = std::move(key);
            firstIndex = index;
        }
    }
    FoundEntry& entry = listing.entries[firstIndex];
    if (!readEntryInfo(entry) || S_ISDIR(entry.info.st_mode))
        return nullptr;
    // Made as the rest of the scan makes an item; the scan then keeps it as it finds it unchanged.
    auto item = StartupItem::createScanned(entry.path, itemURL(entry.path), entry.folder,
                                           detectItemType(entry.path, entry.info));
    ItemState(*item).setFileIdentity(forgekit::fileIdentity(entry.info));
    ItemState(*item).setStamp(keptStamp(itemStamp(entry)));
    return item;
}

bool FolderScan::lookUpFirstItem(StartupItem& item) {
    if (item.type() == StartupItemType::link || item.type() == StartupItemType::other)
        return true;
    m_processTableAhead = recentReading(std::move(m_processTableAhead), m_processMemory);
    auto& reading = m_processTableAhead;
    if (!reading->waitUntilRead(firstItemReadingWaitSeconds))
        return false;
    ProcessLookup& lookup = reading->lookup();
    const InstanceKey key = instanceKey(item.filePath(), item.type(), item.shortcut());
    if (item.type() == StartupItemType::app) {
        if (const auto application =
                key.bundleIdentifier ? lookup.runningApplication(*key.bundleIdentifier) : nullptr)
            ItemState(item).tracker().adoptRunningApp(application);
        return true;
    }
    // Whether a capture folder of its name stands for the item depends on the other entries (see
    // `ProcessLookup::setCaptureFolderNames`): such a process is left to the scan's lookups.
    if (lookup.anyLaunchedIn(key.captureFolderNames))
        return false;
    if (const auto finding = lookup.newestInstance(key))
        ItemState(item).tracker().adoptProcess(
            finding->process, finding->outputFiles,
            finding->started ? std::optional<forgekit::PreciseDate>(*finding->started) : std::nullopt);
    return true;
}

FolderScan::KnownItems FolderScan::knownItems(const Listing& listing, const StartupItemPtr& first) {
    // A known entry keeps its object, and only what the scan refreshes of it is read from its file (no item
    // is built for it).
    const ItemList& items = m_host.startupItems();
    KnownItems known;
    known.byPath.reserve(items.size() + 1);
    for (const auto& item : items)
        known.byPath.emplace(item->filePath().native(), item);
    if (first)
        known.byPath.emplace(first->filePath().native(), first);
    if (!listing.folderThere) {
        if (!items.empty())
            m_itemsOfGoneFolder = items;
    } else {
        // The folder is back (moved away and back, say): an entry that is the same file at the same path as
        // before gets its item back, with its run and output, as a rescan keeps it.
        for (auto& item : std::exchange(m_itemsOfGoneFolder, {}))
            known.returned.emplace(item->filePath().native(), std::move(item));
    }
    return known;
}

std::vector<FolderScan::EntryReading> FolderScan::readEntries(Listing& listing, const KnownItems& known) {
    // What each entry is and what its file says, read for many entries at once: each read waits on the file
    // system, and a large folder would keep the window from showing for the sum of them. A known entry that
    // has not changed since its type and values were read keeps them; the type of a link is read again all
    // the same. Only the reads go to the helpers: what would allocate much there (a new item's URL) is made
    // on this thread, as the helpers share one heap arena and would wait on its lock far longer than the
    // work takes.
    auto& found = listing.entries;
    std::vector<EntryReading> readings(found.size());
    forgekit::concurrentPerform(
        found.size(), std::min(scanHelpersMax, found.size() / scanEntriesPerHelper), [&](std::size_t index) {
            FoundEntry& entry = found[index];
            EntryReading& reading = readings[index];
            // Gone since it was listed, or a folder now: no item.
            if (!readEntryInfo(entry) || S_ISDIR(entry.info.st_mode)) {
                reading.gone = true;
                return;
            }
            if (const auto match = known.byPath.find(entry.path.native()); match != known.byPath.end()) {
                reading.known = match->second;
            } else if (const auto back = known.returned.find(entry.path.native());
                       back != known.returned.end() &&
                       back->second->fileIdentity() == forgekit::fileIdentity(entry.info)) {
                reading.known = back->second;
            }
            reading.stamp = itemStamp(entry);
            reading.unchanged = reading.known && reading.known->stamp() == reading.stamp;
            reading.type = reading.unchanged && !S_ISLNK(entry.info.st_mode)
                               ? reading.known->type()
                               : detectItemType(entry.path, entry.info);
        });
    dropGoneEntries(found, readings);
    return readings;
}

void FolderScan::dropGoneEntries(std::vector<FoundEntry>& found, std::vector<EntryReading>& readings) {
    if (std::none_of(readings.begin(), readings.end(),
                     [](const EntryReading& reading) { return reading.gone; }))
        return;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < found.size(); ++index) {
        if (readings[index].gone)
            continue;
        if (kept != index) {
            found[kept] = std::move(found[index]);
            readings[kept] = std::move(readings[index]);
        }
        ++kept;
    }
    found.resize(kept);
    readings.resize(kept);
}

FolderScan::Merge FolderScan::mergeEntries(Listing& listing, const std::vector<EntryReading>& readings) {
    Merge merge;
    auto& found = listing.entries;
    merge.result.reserve(found.size());
    // The message of each entry is made only while debug entries are written at all.
    const bool logEntries = AppLogger::isEnabled(AppLogger::defaultLogger(), forgekit::LogLevel::debug);
    for (std::size_t index = 0; index < found.size(); ++index) {
        FoundEntry& entry = found[index];
        const EntryReading& reading = readings[index];
        if (logEntries)
            AppLogger::debug(QStringLiteral("Adding item at ") + entry.path.string());
        const forgekit::FileIdentity identity = forgekit::fileIdentity(entry.info);
        const StartupItemType type = reading.type;
        if (!reading.known) {
            auto item =
                StartupItem::createScanned(entry.path, itemURL(entry.path), std::move(entry.folder), type);
            ItemState(*item).setFileIdentity(identity);
            ItemState(*item).setStamp(keptStamp(reading.stamp));
            merge.created.push_back(item);
            merge.result.push_back(std::move(item));
            continue;
        }
        const StartupItemPtr& existing = reading.known;
        const bool typeChanged = existing->type() != type;
        // Only what changed is assigned: each assignment tells the item's observers (its row) of a change.
        if (const auto last = entry.path.lastComponent(); !last || existing->fileName() != *last)
            ItemState(*existing).setName(last ? last->string() : existing->url().fileName());
        if (typeChanged)
            ItemState(*existing).setType(type);
        if (existing->folder() != entry.folder)
            ItemState(*existing).setFolder(std::move(entry.folder));
        ItemState(*existing).setFileIdentity(identity);
        ItemState(*existing).setStamp(keptStamp(reading.stamp));
        // An edited file (a link given a new address, an entry pointed at another application) is read
        // again for what the item derives from it; its row and icon follow.
        if (!reading.unchanged || typeChanged)
            existing->refreshDerivedValues();
        merge.kept.insert(existing.get());
        merge.result.push_back(existing);
    }
    return merge;
}

void FolderScan::handOverRenamedRuns(const Merge& merge) {
    // An item whose run is alive (or whose child is being started) and whose entry went away hands its run to
    // the new item of the same entry under another name or in another folder (a rename or a move), so that
    // the run stays one tracked run.
    if (merge.created.empty())
        return;
    std::unordered_map<forgekit::FileIdentity, std::vector<StartupItemPtr>> vanished;
    for (const auto& item : m_host.startupItems()) {
        if (!merge.kept.count(item.get()) && item->fileIdentity() &&
            (item->hasLiveRun() || item->spawnUnderWay()))
            vanished[*item->fileIdentity()].push_back(item);
    }
    for (const auto& item : merge.created) {
        const auto candidates = vanished.find(*item->fileIdentity());
        if (candidates == vanished.end() || candidates->second.empty())
            continue;
        auto& list = candidates->second;
        const auto previous = list.begin();
        if ((*previous)->hasLiveRun())
            ItemState(*item).tracker().takeOverRun(ItemState(**previous));
        // The settings of an item keyed by its path follow it to its new path (before a start in its place).
        moveItemSettings((*previous)->filePath(), item->filePath());
        ItemState(*item).launcher().takeOverSpawn(ItemState(**previous).launcher());
        list.erase(previous);
    }
}

namespace {

// The steps of a scan's lookups (`FolderScan::startLookups`).

// An item that runs has nothing to look for, and what it runs is no instance of another item: its lookup
// and a reading of its process are spared. Its request only lends the capture folder names of its key, and
// its processes are left out of the others' lookups.
void requestsOfRunningItems(const FolderScan::ItemList& order, const StartupItemPtr& lookedUp, bool keysServe,
                            std::vector<LookupRequest>& running, std::unordered_set<pid_t>& tracked) {
    for (const auto& item : order) {
        if (!item->isRunning() && item != lookedUp)
            continue;
        if (item->holdsLiveProcess())
            tracked.insert(item->process()->pid());
        if (const auto pid = item->adoptedPid())
            tracked.insert(*pid);
        running.push_back({item, item->filePath(), item->type(), item->shortcut(),
                           keysServe ? item->keptInstanceKey() : nullptr, std::nullopt, std::nullopt});
    }
}

// The lookup of an item that does not run: its kept key when one serves, else what its key is made from,
// with the path resolved where the folder's real place tells it without asking the file system.
LookupRequest lookupRequest(const StartupItemPtr& item, const std::optional<FilePath>& root,
                            const std::optional<FilePath>& realRoot, bool keysServe) {
    LookupRequest request{item,    item->filePath(), item->type(), item->shortcut(),
                          nullptr, std::nullopt,     item->stamp()};
    if (keysServe)
        request.key = item->keptInstanceKey();
    const std::string& native = request.path.native();
    if (!request.key && realRoot && root && request.stamp && !S_ISLNK(request.stamp->entry.mode) &&
        native.size() > root->native().size() && native.starts_with(root->native())) {
        std::string rest = native.substr(root->native().size());
        if (!rest.starts_with('/'))
            rest.insert(rest.begin(), '/');
        request.resolved = FilePath(realRoot->native() == "/" ? rest : realRoot->native() + rest);
    }
    return request;
}

// The capture folder names of every request, the lookups' first and the running items' after them.
std::vector<std::vector<std::string>> captureFolderNamesOf(const std::vector<LookupRequest>& requests,
                                                           const std::vector<LookupRequest>& running) {
    std::vector<std::vector<std::string>> names;
    names.reserve(requests.size() + running.size());
    for (const auto* list : {&requests, &running}) {
        for (const auto& request : *list)
            names.push_back(request.key ? request.key->captureFolderNames
                                        : captureFolderNames(request.path, request.type, request.shortcut));
    }
    return names;
}

// Where the lookups of a scan report to, from the background thread.
struct LookupReports {
    std::function<void(std::size_t answered, FolderScan::KeysMade made)> answered;
    std::function<void()> finished;
};

// Runs the lookups of a scan in order, once the reading of the process table is there (background thread).
void runScanLookups(const std::vector<LookupRequest>& requests, std::unordered_set<pid_t> tracked,
                    ScanLookups& shared, const std::vector<forgekit::WorkItemPtr>& lookups,
                    std::vector<std::vector<std::string>> names, const LookupReports& reports) {
    shared.reading->lookup().setCaptureFolderNames(names);
    shared.reading->lookup().setIgnoredProcesses(std::move(tracked));
    FolderScan::KeysMade made;
    const auto tell = [&](std::size_t answered) {
        reports.answered(answered, std::exchange(made, {}));
    };
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const auto& request = requests[index];
        if (!lookups[index]->isCancelled() && !request.item.expired()) {
            shared.keys[index] = request.key;
            if (!request.key) {
                shared.keys[index] = std::make_shared<const InstanceKey>(
                    instanceKey(request.path, request.type, request.shortcut, request.resolved));
                if (request.stamp)
                    made.emplace_back(request.item, shared.keys[index], *request.stamp);
            }
        }
        lookups[index]->perform();
        const std::size_t answered = index + 1;
        if (answered == lookupProgressFirst || answered % lookupProgressStep == 0)
            tell(answered);
    }
    tell(requests.size());
    // The reading and the keys served these lookups only. The work items stay with the manager until the
    // next scan, and a reading of a busy session's process table is large: let both go now.
    shared.keys = {};
    shared.reading->lookup().clear();
    reports.finished();
}

} // namespace

// The lookups of one scan, made on the main thread for the background one.
struct FolderScan::Lookups {
    std::shared_ptr<ScanLookups> shared = std::make_shared<ScanLookups>();
    std::shared_ptr<std::vector<LookupRequest>> requests = std::make_shared<std::vector<LookupRequest>>();
    /// What the running items lend the others: their capture folder names, and their processes to pass over.
    std::shared_ptr<std::vector<LookupRequest>> running = std::make_shared<std::vector<LookupRequest>>();
    std::unordered_set<pid_t> tracked;
    /// One per request, in its order (name order).
    std::vector<forgekit::WorkItemPtr> workItems;
    std::vector<std::weak_ptr<StartupItem>> items;
};

void FolderScan::startLookups(const Listing& listing, const StartupItemPtr& lookedUp) {
    for (const auto& workItem : m_host.fetchProcessInfoWorkItems())
        workItem->cancel();
    // One background thread runs the scan's lookups one after the other, all from one reading of the process
    // table, in name order: the order of a launch, whose items each wait for their own lookup alone. A lookup
    // cancelled by a later scan before it begins never runs; the main thread hears how far they have come
    // after each finding has reached its item, and when all have ended.
    // A folder that leads elsewhere now gives every item another resolved path: no kept key serves.
    const bool keysServe = listing.realRoot == m_keysRoot;
    m_keysRoot = listing.realRoot;
    const ItemList order = sortedByName(m_host.startupItems());
    Lookups lookups = lookupsOf(order, listing, lookedUp, keysServe);
    // A reading of the table begun ahead serves while it is recent; otherwise the lookups read it when they
    // first need it (not at all for a folder without scripts, binaries and shortcuts).
    lookups.shared->reading = recentReading(std::exchange(m_processTableAhead, nullptr), m_processMemory);
    auto workItems = lookups.workItems;
    beginLookupProgress(std::move(lookups.items));
    runLookups(std::move(lookups));
    m_host.setFetchProcessInfoWorkItems(std::move(workItems));
}

FolderScan::Lookups FolderScan::lookupsOf(const ItemList& order, const Listing& listing,
                                          const StartupItemPtr& lookedUp, bool keysServe) {
    Lookups lookups;
    lookups.requests->reserve(order.size());
    lookups.workItems.reserve(order.size());
    lookups.items.reserve(order.size());
    // An item that runs has nothing to look for, and what it runs is no instance of another item: its
    // lookup and a reading of its process are spared (a rescan costs what changed, not what runs). The
    // capture folder names of its key still count, for those that others share with it.
    requestsOfRunningItems(order, lookedUp, keysServe, *lookups.running, lookups.tracked);
    for (const auto& item : order) {
        if (item->isRunning() || item == lookedUp)
            continue;
        const std::size_t index = lookups.requests->size();
        lookups.requests->push_back(lookupRequest(item, listing.root, listing.realRoot, keysServe));
        lookups.items.push_back(item);
        lookups.workItems.push_back(forgekit::WorkItem::make([shared = lookups.shared, index,
                                                              weak = std::weak_ptr(item)] {
            const auto item = weak.lock();
            if (item && index < shared->keys.size() && shared->keys[index])
                ItemState(*item).tracker().fetchProcessInfo(*shared->keys[index], shared->reading->lookup());
        }));
    }
    return lookups;
}

void FolderScan::beginLookupProgress(std::vector<std::weak_ptr<StartupItem>> items) {
    ++m_scan;
    m_lookupsRunning = true;
    m_lookupsAnswered = 0;
    m_waitOver = false;
    m_lookupPositions.clear();
    m_lookupPositions.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (const auto item = items[index].lock())
            m_lookupPositions.emplace(item.get(), index);
    }
    m_lookupItems = std::move(items);
}

void FolderScan::runLookups(Lookups lookups) {
    // How far the lookups have come, and their end, reach the scan on the main thread.
    LookupReports reports;
    reports.answered = [scan = std::weak_ptr(m_self), number = m_scan](std::size_t answered, KeysMade made) {
        forgekit::runOnMainAsync([scan, number, answered, made = std::move(made)] {
            if (const auto self = scan.lock())
                (*self)->answerLookups(number, answered, made);
        });
    };
    reports.finished = [scan = std::weak_ptr(m_self), number = m_scan] {
        forgekit::runOnMainAsync([scan, number] {
            if (const auto self = scan.lock())
                (*self)->finishLookups(number);
        });
    };
    forgekit::runInBackground([requests = std::move(lookups.requests), running = std::move(lookups.running),
                               tracked = std::move(lookups.tracked), shared = std::move(lookups.shared),
                               workItems = std::move(lookups.workItems),
                               reports = std::move(reports)]() mutable {
        // Which items share a capture folder name is known from their paths alone; the rest of each key is
        // read from its file just before its lookup, so that the first lookup waits for no other item.
        auto names = captureFolderNamesOf(*requests, *running);
        running.reset();
        shared->keys.resize(requests->size());
        // The names are made while a reading begun ahead may still run; whichever ends last goes on.
        shared->reading->whenRead([requests, tracked = std::move(tracked), shared, workItems,
                                   reports = std::move(reports), names = std::move(names)]() mutable {
            runScanLookups(*requests, std::move(tracked), *shared, workItems, std::move(names), reports);
        });
    });
}

void FolderScan::readProcessTableAhead() {
    m_processTableAhead = ProcessTableReading::beginInBackground(m_processMemory);
}

void FolderScan::answerLookups(std::uint64_t scan, std::size_t answered, const KeysMade& made) {
    if (scan != m_scan)
        return;
    // A key serves its item while the entry is as it was when the key was made.
    for (const auto& [weak, key, stamp] : made) {
        if (const auto item = weak.lock())
            ItemState(*item).keepInstanceKey(key, stamp);
    }
    m_lookupsAnswered = std::max(m_lookupsAnswered, answered);
    m_host.lookupsAnswered();
}

void FolderScan::finishLookups(std::uint64_t scan) {
    if (scan != m_scan)
        return;
    m_lookupsRunning = false;
    m_host.lookupsEnded();
}

bool FolderScan::lookupAnswered(const StartupItem& item) const {
    if (!m_lookupsRunning || m_waitOver)
        return true;
    // An item that the latest scan did not find (a launch holds its items) has no lookup to wait for.
    const auto found = m_lookupPositions.find(&item);
    return found == m_lookupPositions.end() || found->second < m_lookupsAnswered;
}

QStringList FolderScan::lookupsUnderWay() const {
    QStringList paths;
    const auto& lookups = m_host.fetchProcessInfoWorkItems();
    for (std::size_t index = 0; index < lookups.size(); ++index) {
        const auto& lookup = lookups[index];
        const auto item = index < m_lookupItems.size() ? m_lookupItems[index].lock() : nullptr;
        if (item && !lookup->hasFinished() && !lookup->isCancelled())
            paths << item->path();
    }
    return paths;
}

} // namespace dawnbox
