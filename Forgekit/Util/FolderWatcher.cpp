/*
 * Watches folder trees with inotify and hands their changes, merged per path and delayed, to a
 * handler on the main loop. A process-wide table maps each owner key to one FolderStream; a new
 * stream for an owner replaces the old one only once it has started. A stream watches each root
 * and every folder below it, reads the kernel queue when its socket notifier fires, turns each
 * event into FolderWatcher flags and merges them into a pending list, then schedules one delivery
 * through MainScheduler. A queue overflow rebuilds every watch, a root removed or moved ends its
 * tree's watches, and the instance closes once no root is left.
 */
#include "Forgekit/Util/FolderWatcher.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"
#include "Forgekit/Util/MainScheduler.h"
#include "Forgekit/Util/WorkItem.h"

#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace forgekit {

namespace {

// IN_ONLYDIR makes a watch fail with ENOTDIR on anything but a folder, and IN_EXCL_UNLINK stops
// reports about children once they are unlinked.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                    IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_EXCL_UNLINK;

// The domain of every PlatformError that starting a stream throws.
const QString errorDomain = QStringLiteral("ForgekitFSEvents");

// Ids rise by one per event across all streams, starting at 1; the counter has no lock, so it
// holds only while every caller is on one thread.
std::uint64_t nextEventId() {
    static std::uint64_t lastId = 0; // main thread only
    return ++lastId;
}

// The home prefix becomes "~" only at a component boundary: with home "/home/u", "/home/u/x" shows
// as "~/x" but "/home/ux" stays whole. An empty home or "/" is never shortened, since it would
// prefix every path.
QString displayPath(const std::string& path) {
    const std::string& home = FilePath::home().native();
    if (!home.empty() && home != "/") {
        if (path == home)
            return QStringLiteral("~");
        if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
            return QStringLiteral("~") + QString::fromUtf8(path.substr(home.size()));
    }
    return QString::fromUtf8(path);
}

// Under the root folder this gives "/name", not "//name".
std::string childPath(const std::string& folder, const char* name) {
    return folder == "/" ? "/" + std::string(name) : folder + '/' + name;
}

// Compares whole components: "/a/b" and "/a" are under "/a", "/ab" is not.
bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Trailing slashes go so that a root and the child paths built from it match the paths inotify
// reports: "/x//" becomes "/x", while "/" and "///" both end as "/".
std::string normalizedRoot(const FilePath& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// Flags are shown in hexadecimal, e.g. flags 0x100 and id 7 give "~/x (flags: 0x100, id: 7)".
QString FolderEvent::description() const {
    return QStringLiteral("%1 (flags: 0x%2, id: %3)")
        .arg(displayPath(path.native()), QString::number(flags, 16), QString::number(id));
}

/// One running watch: an inotify instance with a watch per folder of the trees, read on the main loop.
class FolderStream : public std::enable_shared_from_this<FolderStream> {
public:
    // Latency and settle come in seconds and are kept in nanoseconds of the monotonic clock.
    FolderStream(std::uint32_t flags, FolderWatcher::Handler handler,
                 FolderWatcher::BatchHandler batchHandler, double latency, double settle = 0)
        : m_flags(flags)
        , m_handler(std::move(handler))
        , m_batchHandler(std::move(batchHandler))
        , m_latencyNs(secondsToNanoseconds(latency))
        , m_settleNs(secondsToNanoseconds(settle)) {}
    ~FolderStream() { stop(); }

    // Throws PlatformError for an empty list, for an inotify instance that cannot be made, or for
    // a root that cannot be watched; sub-folders that fail are only logged. The notifier is
    // connected last, so no event is read before every watch exists.
    void start(const std::vector<FilePath>& paths) {
        if (paths.empty())
            throw PlatformError(errorDomain, EINVAL, QStringLiteral("No folder to watch"));
        m_fd.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_fd.isValid()) {
            const int error = errno;
            throw PlatformError(errorDomain, error,
                                QStringLiteral("Cannot create a folder watch: ") + strerrorText(error));
        }
        for (const auto& path : paths) {
            // m_roots and m_rootAlive are parallel: the index of a root in them is the `root`
            // stored with every watch of its tree.
            m_roots.push_back(normalizedRoot(path));
            m_rootAlive.push_back(true);
        }
        std::unordered_set<int> seen;
        for (std::size_t root = 0; root < m_roots.size(); ++root) {
            const int wd = addWatch(m_roots[root], root, true);
            if (wd < 0) {
                const int error = -wd;
                throw PlatformError(errorDomain, error,
                                    QStringLiteral("Cannot watch '") + displayPath(m_roots[root]) +
                                        QStringLiteral("': ") + strerrorText(error));
            }
            seen.insert(wd);
            // The folders found at start are not reported, only watched.
            watchContents(m_roots[root], root, false, seen);
        }
        m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read);
        // Held weakly so that a notifier still pending after the stream is gone calls nothing.
        std::weak_ptr<FolderStream> weak = weak_from_this();
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [weak] {
            if (auto stream = weak.lock())
                stream->readEvents();
        });
    }

    // Only the first call acts; what was gathered but not yet delivered is dropped, not delivered.
    void stop() {
        if (m_stopped)
            return;
        m_stopped = true;
        if (m_delivery) {
            m_delivery->cancel();
            m_delivery.reset();
        }
        m_pending.clear();
        m_pendingIndex.clear();
        closeInotify();
    }

    /// Takes what the kernel has queued and what was gathered for a later delivery, without delivering it.
    std::vector<FolderEvent> takeUndelivered() {
        if (m_stopped)
            return {};
        // Keeps the stream alive while it reads, in case reading ends it.
        auto self = shared_from_this();
        readQueued();
        // The scheduled delivery is cancelled, since what it would deliver is taken here.
        if (m_delivery)
            std::exchange(m_delivery, nullptr)->cancel();
        return takePending();
    }

private:
    // What a watch descriptor stands for: the folder's path when watched, the index of its root,
    // and whether it is that root.
    struct Folder {
        std::string path;
        std::size_t root = 0;
        bool isRoot = false;
    };

    /// Adds (or refreshes) the watch of one folder. Returns the watch descriptor, or -errno.
    int addWatch(const std::string& path, std::size_t root, bool isRoot) {
        // Sub-folders are never followed through links, so a link cannot lead the walk in circles; a linked
        // root is followed.
        const std::uint32_t mask = watchMask | (isRoot ? 0 : IN_DONT_FOLLOW);
        // A folder already watched gives back its descriptor, so its entry is overwritten rather
        // than doubled.
        const int wd = inotify_add_watch(m_fd.get(), path.c_str(), mask);
        if (wd < 0)
            return -errno;
        m_folders[wd] = Folder{path, root, isRoot};
        return wd;
    }

    /// Watches every folder below `folder`; with `reportEntries` every entry found counts as created (a new
    /// folder may have filled before its watch existed).
    void watchContents(const std::string& folder, std::size_t root, bool reportEntries,
                       std::unordered_set<int>& seen) {
        // Walks depth first with an explicit stack, so a deep tree needs no recursion; a folder
        // that cannot be opened is skipped without a report.
        std::vector<std::string> pendingFolders{folder};
        while (!pendingFolders.empty()) {
            const std::string current = std::move(pendingFolders.back());
            pendingFolders.pop_back();
            DIR* directory = opendir(current.c_str());
            if (!directory)
                continue;
            while (const dirent* entry = readdir(directory)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string path = childPath(current, entry->d_name);
                bool isFolder = entry->d_type == DT_DIR;
                // Some file systems leave the entry type unknown; lstat, not stat, keeps a link to
                // a folder from counting as a folder.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    isFolder = lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                }
                // Entries are reported under their parent folder's path, the same one an event
                // from that folder's watch would use.
                if (reportEntries)
                    note(current, path, FolderWatcher::eventFlagItemCreated);
                if (!isFolder)
                    continue;
                const int wd = addWatch(path, root, false);
                if (wd < 0) {
                    reportWatchFailure(path, -wd);
                    continue;
                }
                // Only a folder whose descriptor is new is walked, so a folder already watched
                // through another path is not walked twice.
                if (seen.insert(wd).second)
                    pendingFolders.push_back(path);
            }
            closedir(directory);
        }
    }

    // The flag makes every failure after the first one silent for the stream's lifetime.
    void reportWatchFailure(const std::string& path, int error) {
        // A folder that vanished in the meantime is no failure; anything else (no watches left) is logged
        // once.
        if (error == ENOENT || error == ENOTDIR || m_reportedWatchFailure)
            return;
        m_reportedWatchFailure = true;
        AppLogger::fault(QStringLiteral("Cannot watch folder '") + displayPath(path) + QStringLiteral("': ") +
                         strerrorText(error));
    }

    /// Stops watching `folder` and everything below it.
    void unwatchTree(const std::string& folder) {
        // Matching by path prefix removes the folder and all its descendants, e.g. "/r/a" and
        // "/r/a/b" for "/r/a", but not "/r/ab".
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (isUnder(it->second.path, folder)) {
                inotify_rm_watch(m_fd.get(), it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void readEvents() {
        auto self = shared_from_this();
        // A handler may stop this stream while its notifier is emitting.
        const bool wasReading = std::exchange(m_reading, true);
        struct Restore {
            bool& flag;
            bool value;
            ~Restore() { flag = value; }
        } restore{m_reading, wasReading};
        readQueued();
        // A delivery due at once runs its handler from here, which may stop this stream; `self`
        // keeps it alive until the end.
        scheduleDelivery();
    }

    /// Takes what the kernel has queued into the gathered changes.
    void readQueued() {
        // The descriptor is non-blocking, so the loop ends at the first read that finds nothing;
        // it also ends once handling an event has closed the instance.
        alignas(inotify_event) char buffer[65536];
        while (m_fd.isValid()) {
            const ssize_t count = read(m_fd.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            for (const char* position = buffer; position < buffer + count && m_fd.isValid();) {
                const auto* event = reinterpret_cast<const inotify_event*>(position);
                handle(*event);
                position += sizeof(inotify_event) + event->len;
            }
        }
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            recoverFromOverflow();
            return;
        }
        const auto found = m_folders.find(event.wd);
        if (found == m_folders.end())
            return;
        // Copied, because erasing the entry below would leave a reference dangling.
        const Folder folder = found->second;
        // The kernel ended this watch (its folder is gone or it was removed); for a root, the
        // whole tree counts as removed.
        if (event.mask & IN_IGNORED) {
            m_folders.erase(found);
            if (folder.isRoot)
                rootGone(folder.root, FolderWatcher::eventFlagItemRemoved);
            return;
        }
        // An event without a name concerns the watched folder itself.
        if (event.len == 0 || event.name[0] == '\0') {
            // About the watched folder itself; a sub-folder's own changes are reported by its parent's watch.
            if (!folder.isRoot)
                return;
            if (event.mask & IN_DELETE_SELF)
                rootGone(folder.root, FolderWatcher::eventFlagItemRemoved);
            else if (event.mask & IN_MOVE_SELF)
                rootGone(folder.root, FolderWatcher::eventFlagItemRenamed);
            else if (event.mask & IN_ATTRIB)
                note(folder.path, folder.path, FolderWatcher::eventFlagItemInodeMetaMod);
            return;
        }

        // One kernel event may set several flags; IN_MOVED_FROM and IN_MOVED_TO both report a
        // rename, under the old and the new name.
        const std::string path = childPath(folder.path, event.name);
        std::uint32_t flags = 0;
        if (event.mask & IN_CREATE)
            flags |= FolderWatcher::eventFlagItemCreated;
        if (event.mask & IN_DELETE)
            flags |= FolderWatcher::eventFlagItemRemoved;
        if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO))
            flags |= FolderWatcher::eventFlagItemRenamed;
        if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE))
            flags |= FolderWatcher::eventFlagItemModified;
        if (event.mask & IN_ATTRIB)
            flags |= FolderWatcher::eventFlagItemInodeMetaMod;
        note(folder.path, path, flags);

        if (!(event.mask & IN_ISDIR))
            return;
        if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            unwatchTree(path); // a folder moved out of the tree must not report under its old path
        // A created folder may have filled before its watch existed, so its contents are reported
        // as created; a folder moved in has its contents watched but not reported.
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            const int wd = addWatch(path, folder.root, false);
            if (wd < 0) {
                reportWatchFailure(path, -wd);
                return;
            }
            // The new descriptor starts as seen, so the walk does not walk this folder again if an
            // entry below leads back to it.
            std::unordered_set<int> seen{wd};
            watchContents(path, folder.root, (event.mask & IN_CREATE) != 0, seen);
        }
    }

    /// The kernel dropped events: report every watched folder as changed, then rebuild the watches from the
    /// folders as they are now (sub-folders created or moved meanwhile were never announced).
    void recoverFromOverflow() {
        // Only folders reached by this fresh walk are in `seen`; every other watch is stale and
        // removed in the second loop.
        std::unordered_set<int> seen;
        for (std::size_t root = 0; root < m_roots.size(); ++root) {
            if (!m_rootAlive[root])
                continue;
            note(m_roots[root], m_roots[root],
                 FolderWatcher::eventFlagMustScanSubDirs | FolderWatcher::eventFlagKernelDropped |
                     FolderWatcher::eventFlagItemModified);
            // A root that can no longer be watched is treated as removed.
            const int wd = addWatch(m_roots[root], root, true);
            if (wd < 0) {
                rootGone(root, FolderWatcher::eventFlagItemRemoved);
                continue;
            }
            seen.insert(wd);
            watchContents(m_roots[root], root, false, seen);
        }
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            inotify_rm_watch(m_fd.get(), it->first);
            it = m_folders.erase(it);
        }
    }

    // Runs at most once per root: it reports the root with `flag`, removes every watch of its
    // tree, and logs it.
    void rootGone(std::size_t root, std::uint32_t flag) {
        if (!m_rootAlive[root])
            return;
        m_rootAlive[root] = false;
        const std::string& path = m_roots[root];
        note(path, path, flag);
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (it->second.root == root) {
                inotify_rm_watch(m_fd.get(), it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
        AppLogger::error(QStringLiteral("Stopped watching '") + displayPath(path) +
                         QStringLiteral("': the folder was removed, moved or replaced"));
        for (bool alive : m_rootAlive) {
            if (alive)
                return;
        }
        // Nothing is left to watch; what was gathered is still delivered on time.
        closeInotify();
    }

    // Without createFlagFileEvents a change is reported for its folder, keeping only the two
    // rescan flags: a write to "/r/a/f" notes "/r/a" with flags 0. Repeated paths merge by OR into
    // the first entry, so a creation then a write give one event with both flags, in first-seen
    // order.
    void note(const std::string& folder, const std::string& path, std::uint32_t flags) {
        std::string reported = path;
        if (!(m_flags & FolderWatcher::createFlagFileEvents)) {
            reported = folder;
            flags &= FolderWatcher::eventFlagMustScanSubDirs | FolderWatcher::eventFlagKernelDropped;
        }
        if (auto found = m_pendingIndex.find(reported); found != m_pendingIndex.end()) {
            m_pending[found->second].second |= flags;
            return;
        }
        m_pendingIndex.emplace(reported, m_pending.size());
        m_pending.emplace_back(std::move(reported), flags);
    }

    void scheduleDelivery() {
        // At most one delivery is scheduled; changes noted meanwhile join it.
        if (m_stopped || m_pending.empty() || m_delivery)
            return;
        const std::int64_t now = Clock::current().monotonicNanoseconds();
        std::int64_t delay = m_latencyNs;
        // With createFlagNoDefer, a first change after a quiet period waits only the settle time,
        // while deliveries stay at least the latency apart. With latency 1 s and settle 0.05 s:
        // last delivery 2 s ago gives 0.05 s; 0.3 s ago gives 0.7 s.
        if (m_flags & FolderWatcher::createFlagNoDefer) {
            if (!m_lastDelivery || now - *m_lastDelivery >= m_latencyNs)
                delay = m_settleNs;
            else
                delay = *m_lastDelivery + m_latencyNs - now;
        }
        // A zero settle or an overdue time delivers at once, without scheduling.
        if (delay <= 0) {
            deliver();
            return;
        }
        std::weak_ptr<FolderStream> weak = weak_from_this();
        m_delivery = WorkItem::make([weak] {
            if (auto stream = weak.lock()) {
                // Cleared before delivering so that changes arriving during the handler can
                // schedule the next delivery.
                stream->m_delivery.reset();
                stream->deliver();
            }
        });
        MainScheduler::current().schedule(delay, m_delivery);
    }

    // The gathered changes as events; taking them counts as a delivery.
    std::vector<FolderEvent> takePending() {
        // Taking nothing does not count as a delivery.
        if (m_pending.empty())
            return {};
        auto batch = std::exchange(m_pending, {});
        m_pendingIndex.clear();
        m_lastDelivery = Clock::current().monotonicNanoseconds();
        std::vector<FolderEvent> events;
        events.reserve(batch.size());
        for (auto& [path, flags] : batch)
            events.push_back(FolderEvent{FilePath(std::move(path)), flags, nextEventId()});
        return events;
    }

    void deliver() {
        auto self = shared_from_this();
        // Stamped even when nothing is pending, so the next NoDefer delivery is paced from now.
        m_lastDelivery = Clock::current().monotonicNanoseconds();
        const std::vector<FolderEvent> events = takePending();
        if (events.empty())
            return;
        // A batch handler gets all events in one call, with no check of m_stopped in between.
        if (m_batchHandler) {
            const auto handler = m_batchHandler;
            handler(events);
            return;
        }
        const auto handler = m_handler;
        for (const FolderEvent& event : events) {
            // A handler may stop this stream (or replace it): nothing is delivered after that.
            if (m_stopped)
                return;
            handler(event);
        }
    }

    // Pending changes are kept, so that rootGone can still have them delivered; closing the
    // descriptor ends every watch at once.
    void closeInotify() {
        if (m_notifier) {
            m_notifier->setEnabled(false);
            QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
            // Emitting right now (a handler stopped its own stream), or left by its last owner on another
            // thread, it is deleted by its loop; otherwise at once, so that it never waits for a loop that
            // may not turn again.
            if (m_reading || m_notifier->thread() != QThread::currentThread())
                m_notifier->deleteLater();
            else
                delete m_notifier;
            m_notifier = nullptr;
        }
        m_fd.reset();
        m_folders.clear();
    }

    // The createFlag bits given at start.
    const std::uint32_t m_flags;
    const FolderWatcher::Handler m_handler;
    const FolderWatcher::BatchHandler m_batchHandler;
    const std::int64_t m_latencyNs;
    /// How long the first change after a quiet period waits for those that follow it.
    const std::int64_t m_settleNs;
    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<std::string> m_roots;
    std::vector<bool> m_rootAlive;
    // Watch descriptor to watched folder; an entry leaves when its watch is removed or ended.
    std::unordered_map<int, Folder> m_folders;
    // Gathered changes in first-seen order; m_pendingIndex maps each path to its index here and is
    // cleared whenever this is taken.
    std::vector<std::pair<std::string, std::uint32_t>> m_pending;
    std::unordered_map<std::string, std::size_t> m_pendingIndex;
    WorkItemPtr m_delivery;
    // Monotonic nanoseconds of the last delivery or take; empty before the first.
    std::optional<std::int64_t> m_lastDelivery;
    bool m_stopped = false;
    bool m_reading = false;
    bool m_reportedWatchFailure = false;
};

namespace {
// Used from the main thread only, like the streams themselves.
std::unordered_map<const void*, std::shared_ptr<FolderStream>>& streams() {
    // Allocated and never freed, so streams are never destroyed during program exit; the owner
    // pointer is only a key.
    static auto* table = new std::unordered_map<const void*, std::shared_ptr<FolderStream>>;
    return *table;
}
} // namespace

namespace {
void startStream(const std::vector<FilePath>& paths, const void* owner,
                 std::shared_ptr<FolderStream> stream) {
    // Started first: if it throws, the owner's previous stream stays in the table and runs on.
    stream->start(paths);
    auto& table = streams();
    if (auto existing = table.find(owner); existing != table.end()) {
        // The previous stream leaves the table before it is stopped, and the local keeps it alive
        // while it stops.
        auto previous = std::move(existing->second);
        table.erase(existing);
        previous->stop();
    }
    table.emplace(owner, std::move(stream));
}
} // namespace

// inotify keeps no history, so every stream starts from now, whatever `sinceWhen` asks.
void FolderWatcher::watch(const std::vector<FilePath>& paths, const void* owner, std::uint64_t /*sinceWhen*/,
                          std::uint32_t flags, Handler handler, double latency) {
    startStream(paths, owner,
                std::make_shared<FolderStream>(flags, std::move(handler), BatchHandler(), latency));
}

void FolderWatcher::watchBatches(const std::vector<FilePath>& paths, const void* owner,
                                 std::uint64_t /*sinceWhen*/, std::uint32_t flags, BatchHandler handler,
                                 double latency, double settle) {
    startStream(paths, owner,
                std::make_shared<FolderStream>(flags, Handler(), std::move(handler), latency, settle));
}

// An owner with no stream gets nothing.
std::vector<FolderEvent> FolderWatcher::takeUndelivered(const void* owner) {
    auto& table = streams();
    const auto found = table.find(owner);
    return found == table.end() ? std::vector<FolderEvent>() : found->second->takeUndelivered();
}

void FolderWatcher::stop(const void* owner) {
    auto& table = streams();
    auto found = table.find(owner);
    if (found == table.end())
        return;
    // Moved out so that the stream outlives its table entry until it has stopped.
    auto stream = std::move(found->second);
    table.erase(found);
    stream->stop();
}

} // namespace forgekit
