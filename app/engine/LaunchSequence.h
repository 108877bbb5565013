#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/LaunchQueue.h"
#include "app/engine/StartupItem.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dawnbox {

class FolderScan;
class LoginLaunchRecord;

/// What the launch of all items needs of the manager whose items it starts. `StartupManager` is the one
/// host. Main thread.
class LaunchSequenceHost {
public:
    using ItemList = std::vector<StartupItemPtr>;

    virtual const ItemList& startupItems() const = 0;
    /// Seconds to wait before launching all items (a setting).
    virtual double startupDelay() const = 0;
    /// Seconds between two launches (a setting).
    virtual double delayBetweenItems() const = 0;
    virtual void setLaunchInProgress(bool inProgress) = 0;
    virtual void setAllLaunched(bool allLaunched) = 0;
    virtual const std::vector<forgekit::WorkItemPtr>& launchWorkItems() const = 0;
    virtual void setLaunchWorkItems(std::vector<forgekit::WorkItemPtr> items) = 0;
    /// The launch has gone far enough for the login shell's environment to be fetched (see
    /// `StartupManager::start`).
    virtual void beginShellEnvironmentFetch() = 0;

protected:
    ~LaunchSequenceHost() = default;
};

/// The launch of all items for their manager (see `StartupManager::launchStartupItems` and the launches at
/// login): its delays, its name order, the adoption of what runs already, the wait for each item's lookup,
/// and the thread its children start on. A QObject only so that its later work can tell it is gone. Main
/// thread.
class LaunchSequence : public QObject {
public:
    using ItemList = LaunchSequenceHost::ItemList;

    LaunchSequence(LaunchSequenceHost& host, FolderScan& scan);
    ~LaunchSequence() override;

    /// `StartupManager::launchStartupItems`.
    void launchStartupItems(std::optional<double> delay);
    /// `StartupManager::launchStartupItemsAtLogin`.
    void launchStartupItemsAtLogin(const forgekit::FilePath& recordPath);
    /// `StartupManager::launchFirstItemWithNextScan`.
    void launchFirstItemWithNextScan(const forgekit::FilePath& recordPath) {
        m_firstItemRecordPath = recordPath;
    }
    /// The record of the launch at login that the scan now beginning is to begin with its first item; none
    /// when it is not to (a start delay or a delay between items is set). Taken: asked once per scan.
    std::optional<forgekit::FilePath> takeFirstItemLaunch();
    /// Begins the launch at login, kept in the record at `recordPath`, with `first`: started unless it runs.
    /// `launchStartupItemsAtLogin` then starts the others.
    void beginWithFirstItem(const StartupItemPtr& first, const forgekit::FilePath& recordPath);
    /// `StartupManager::finishLoginLaunch`.
    bool finishLoginLaunch(const forgekit::FilePath& recordPath);
    /// `StartupManager::launchItems`.
    void launchItems();
    /// Runs, in the order they came, the waits whose items' lookups have answered, up to the first that
    /// still waits.
    void releaseLookedUpLaunches();
    /// Cancels the launches not yet run, with the starts of child processes queued and not begun, and ends
    /// the record of a launch at login.
    void cancel();
    /// The thread that starts the children of the launches (`StartupManager::launchQueue`).
    LaunchQueue& queue() { return m_queue; }

    /// `StartupManager::lookupWaitLimitSeconds`.
    static constexpr double lookupWaitLimitSeconds = 2.0;
    /// `StartupManager::launchSliceNanoseconds`.
    static constexpr std::int64_t launchSliceNanoseconds = 10'000'000;
    /// `StartupManager::loginHeadStartMs`.
    static constexpr std::int64_t loginHeadStartMs = 10;

private:
    using RecordPtr = std::shared_ptr<LoginLaunchRecord>;
    /// What one launch of all items is: a plain one, or one at login with its record and, when it finishes
    /// a launch that a crash interrupted, what that launch had done.
    struct LaunchPlan {
        /// Null for a launch that keeps no record.
        RecordPtr record;
        /// Paths of items that are not to be started.
        std::set<std::string> alreadyStarted;
        /// When the first item is to start (monotonic nanoseconds); none: on the next turn.
        std::optional<std::int64_t> firstItemAt;
        /// The seconds between two items; none: the `delayBetweenItems` setting.
        std::optional<double> gap;
        /// A launch at login: without a gap its first item starts `loginHeadStartMs` ahead of the rest.
        bool atLogin = false;
    };
    /// Where the scan began the launch at login with its first item, the others after its head start.
    void launchAfterFirstItem(const StartupItemPtr& first, const forgekit::FilePath& recordPath);
    /// Sets `launchInProgress` and runs `launchItems(plan)` after `seconds` (within the call for 0 or less).
    void scheduleLaunch(double seconds, LaunchPlan plan);
    void launchItems(const LaunchPlan& plan);
    /// Of `items`, those to start `gap` seconds apart: the applications that run already are adopted.
    static ItemList adoptRunningApplications(const ItemList& items);
    /// Schedules the start of each of `items`, in name order, `gap` seconds apart; `now` is when the launch
    /// began.
    void startApart(ItemList items, const LaunchPlan& plan, double gap, std::int64_t now);
    /// The start of `item` in a launch of items started apart, the `last` of them ending it.
    std::function<void()> startOneOf(const StartupItemPtr& item, bool last, const RecordPtr& record);
    /// Starts `items` from index `from` on, in slices of about `launchSliceNanoseconds` of the main loop,
    /// each on its own turn, and then ends the launch. With `firstAhead`, the first slice is the first
    /// item alone and the rest follow `loginHeadStartMs` later.
    void startInSlices(const std::shared_ptr<const ItemList>& items, std::size_t from,
                       const RecordPtr& record, bool firstAhead = false);
    /// Starts from `next` on those of `items` that fit in one slice of the main loop; where an item waits
    /// for its lookup, the slices go on from it once it has answered. The index of the next item to start
    /// (none: a wait took over).
    std::optional<std::size_t> startSlice(const std::shared_ptr<const ItemList>& items, std::size_t next,
                                          const RecordPtr& record, bool firstAhead);
    /// Starts the rest of `items`, from `next` on, on a later turn of the main loop (`loginHeadStartMs` later
    /// with `firstAhead`), as one of `launchWorkItems`.
    void startNextSlice(const std::shared_ptr<const ItemList>& items, std::size_t next,
                        const RecordPtr& record, bool firstAhead);
    /// Runs `then` once `item`'s lookup has answered (or the wait has run out), after the waits that came
    /// before it; the wait is one of `launchWorkItems`.
    void waitForLookup(const StartupItemPtr& item, std::function<void()> then);
    /// The wait for the latest scan's lookups has run out: launches go on without them.
    void endLookupWait();
    /// Ends the launch (and its record) once the children it queued have started, at once when none waits.
    void endLaunchOnceStarted(const RecordPtr& record);
    /// The launch that keeps `record` has ended: the record goes.
    void endRecordedLaunch(const RecordPtr& record);
    /// Adds `workItem` to the host's `launchWorkItems`.
    void addLaunchWorkItem(forgekit::WorkItemPtr workItem);

    LaunchSequenceHost& m_host;
    FolderScan& m_scan;
    /// The record of the launch at login that the next scan begins (see `launchFirstItemWithNextScan`).
    std::optional<forgekit::FilePath> m_firstItemRecordPath;
    /// The item that the scan started (or adopted) for the launch at login, until that launch takes it, and
    /// when (monotonic nanoseconds).
    StartupItemPtr m_firstItemStarted;
    std::int64_t m_firstItemStartedAt = 0;
    /// The record of the launch at login while it runs.
    RecordPtr m_loginRecord;
    /// Starts waiting for their items' lookups, in the order they came, and the end of their wait.
    std::deque<std::pair<std::weak_ptr<StartupItem>, forgekit::WorkItemPtr>> m_launchesAfterLookups;
    forgekit::WorkItemPtr m_lookupWaitLimit;
    LaunchQueue m_queue;
};

} // namespace dawnbox
