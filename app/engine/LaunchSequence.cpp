#include "app/engine/LaunchSequence.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/FolderScan.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/ItemState.h"
#include "app/engine/LoginLaunchRecord.h"
#include "platform/InstalledServices.h"
#include "platform/Workspace.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

std::int64_t nanoseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

std::int64_t monotonicNow() {
    return forgekit::Clock::current().monotonicNanoseconds();
}

} // namespace

LaunchSequence::LaunchSequence(LaunchSequenceHost& host, FolderScan& scan)
    : m_host(host)
    , m_scan(scan) {}

LaunchSequence::~LaunchSequence() = default;

void LaunchSequence::launchStartupItems(std::optional<double> delay) {
    scheduleLaunch(delay.value_or(m_host.startupDelay()), {});
}

void LaunchSequence::launchStartupItemsAtLogin(const FilePath& recordPath) {
    m_firstItemRecordPath.reset();
    if (const auto first = std::exchange(m_firstItemStarted, nullptr)) {
        launchAfterFirstItem(first, recordPath);
        return;
    }
    const double delay = m_host.startupDelay();
    auto record = LoginLaunchRecord::begin(recordPath, monotonicNow(), nanoseconds(std::max(0.0, delay)));
    m_loginRecord = record;
    scheduleLaunch(delay, LaunchPlan{std::move(record), {}, std::nullopt, std::nullopt, true});
}

void LaunchSequence::launchAfterFirstItem(const StartupItemPtr& first, const FilePath& recordPath) {
    // The scan before has begun the launch with its first item: the launch starts the others once the first
    // has had its head start (`loginHeadStartMs` from its start; the rest of the folder was read meanwhile).
    auto record = m_loginRecord && m_loginRecord->path() == recordPath ? m_loginRecord : nullptr;
    LaunchPlan plan{std::move(record), {first->filePath().native()}, std::nullopt, std::nullopt, false};
    const std::int64_t headStartLeft = m_firstItemStartedAt + loginHeadStartMs * 1'000'000 - monotonicNow();
    if (headStartLeft <= 0) {
        scheduleLaunch(0, std::move(plan));
        return;
    }
    m_host.setLaunchInProgress(true);
    m_host.setLaunchWorkItems({forgekit::runOnMainAfterMs((headStartLeft + 999'999) / 1'000'000,
                                                          [self = QPointer(this), plan = std::move(plan)] {
                                                              if (self)
                                                                  self->launchItems(plan);
                                                          })});
}

std::optional<FilePath> LaunchSequence::takeFirstItemLaunch() {
    auto recordPath = std::exchange(m_firstItemRecordPath, std::nullopt);
    if (!recordPath || m_host.startupDelay() > 0 || m_host.delayBetweenItems() > 0)
        return std::nullopt;
    return recordPath;
}

void LaunchSequence::beginWithFirstItem(const StartupItemPtr& first, const FilePath& recordPath) {
    // The launch at login begins here: its record first, as the launch keeps it.
    m_loginRecord = LoginLaunchRecord::begin(recordPath, monotonicNow(), 0);
    if (!first->isRunning()) {
        if (m_loginRecord)
            m_loginRecord->noteStarting(first->filePath());
        first->startQueued();
    }
    m_firstItemStarted = first;
    m_firstItemStartedAt = monotonicNow();
}

bool LaunchSequence::finishLoginLaunch(const FilePath& recordPath) {
    const auto progress = LoginLaunchRecord::readOwn(recordPath);
    if (!progress)
        return false;
    AppLogger::info(QStringLiteral("Relaunched after a crash: finishing the launch at login that it "
                                   "interrupted; items started already:"),
                    static_cast<qulonglong>(progress->started.size()));
    // Without a record from here on, a second crash loses the rest of the launch (the relaunch then only
    // adopts), but never starts an item twice.
    auto record = LoginLaunchRecord::resume(recordPath, *progress);
    m_loginRecord = record;
    LaunchPlan plan{std::move(record), progress->started, std::nullopt, std::nullopt, true};
    // The launch goes on by its own schedule, counted from when it began: a crash neither lengthens the
    // start delay nor brings items forward.
    double delay = 0;
    if (progress->itemsFrom) {
        plan.firstItemAt =
            *progress->itemsFrom + static_cast<std::int64_t>(progress->started.size()) * progress->gap;
        plan.gap = static_cast<double>(progress->gap) / 1e9;
    } else {
        const std::int64_t left = progress->begunAt + progress->startDelay - monotonicNow();
        delay = std::max<double>(0, static_cast<double>(left) / 1e9);
    }
    scheduleLaunch(delay, std::move(plan));
    return true;
}

void LaunchSequence::scheduleLaunch(double seconds, LaunchPlan plan) {
    m_host.setLaunchInProgress(true);
    if (seconds > 0) {
        // The login shell's environment is there for the items when they come.
        m_host.beginShellEnvironmentFetch();
        // An earlier series stays scheduled: only the list forgets it.
        m_host.setLaunchWorkItems(
            {forgekit::runOnMainAfterSeconds(seconds, [self = QPointer(this), plan = std::move(plan)] {
                if (self)
                    self->launchItems(plan);
            })});
        return;
    }
    launchItems(std::move(plan));
}

void LaunchSequence::launchItems() {
    launchItems(LaunchPlan{});
}

void LaunchSequence::launchItems(const LaunchPlan& plan) {
    // A copy throughout: a start that fails may drop its item from the list (keep-alive's file check).
    ItemList items = m_host.startupItems();
    std::erase_if(items, [&](const StartupItemPtr& item) {
        return plan.alreadyStarted.count(item->filePath().native()) > 0;
    });
    const double gap = plan.gap.value_or(m_host.delayBetweenItems());
    const auto& record = plan.record;
    const std::int64_t now = monotonicNow();
    if (gap > 0) {
        startApart(adoptRunningApplications(items), plan, gap, now);
        return;
    }
    if (record && !record->hasSchedule())
        record->noteSchedule(now, 0);
    startInSlices(std::make_shared<const ItemList>(sortedByName(std::move(items))), 0, record, plan.atLogin);
}

LaunchSequence::ItemList LaunchSequence::adoptRunningApplications(const ItemList& items) {
    const auto workspace =
        platform::installed<platform::Workspace>("to find the applications of a launch that run already");
    ItemList toLaunch;
    for (const auto& item : items) {
        const auto& bundleIdentifier = item->bundleIdentifier();
        const auto running = bundleIdentifier && workspace ? workspace->runningApplications(*bundleIdentifier)
                                                           : platform::RunningApplicationList();
        if (running.empty()) {
            toLaunch.push_back(item);
            continue;
        }
        if (item->type() != StartupItemType::app)
            continue;
        const auto& application = running.front();
        AppLogger::debug(QStringLiteral("Found already running app, not launching: ") +
                         application->description());
        ItemState(*item).tracker().observeApp(application);
        ItemState(*item).setStartTime(application->launchDate());
        ItemState(*item).setStatus(application->isTerminated() ? ExecutionStatus::succeeded
                                                               : ExecutionStatus::running);
        if (itemSettings::hideOnLaunch(*item)) {
            AppLogger::debug(QStringLiteral("Hiding already running app: ") + application->description());
            application->hide();
        }
    }
    return toLaunch;
}

void LaunchSequence::startApart(ItemList items, const LaunchPlan& plan, double gap, std::int64_t now) {
    const auto& record = plan.record;
    items = sortedByName(std::move(items));
    const std::size_t count = items.size();
    if (count == 0) {
        m_host.beginShellEnvironmentFetch();
        endRecordedLaunch(record);
        m_host.setLaunchInProgress(false);
        m_host.setAllLaunched(true);
        return;
    }
    // The first item on a later turn, or at the time an interrupted launch had for it.
    const double first =
        plan.firstItemAt ? std::max<double>(0, static_cast<double>(*plan.firstItemAt - now) / 1e9) : 0;
    if (record && !record->hasSchedule())
        record->noteSchedule(now + nanoseconds(first), nanoseconds(gap));
    for (std::size_t index = 0; index < count; ++index) {
        const auto& item = items[index];
        auto start = startOneOf(item, index + 1 == count, record);
        addLaunchWorkItem(forgekit::runOnMainAfterSeconds(first + static_cast<double>(index) * gap,
                                                          [self = QPointer(this), item, start] {
                                                              // What runs already is found by the item's
                                                              // lookup: starting it before that has answered
                                                              // would start it a second time.
                                                              if (self && !self->m_scan.lookupAnswered(*item))
                                                                  self->waitForLookup(item, start);
                                                              else
                                                                  start();
                                                          }));
    }
}

std::function<void()> LaunchSequence::startOneOf(const StartupItemPtr& item, bool last,
                                                 const RecordPtr& record) {
    // The work holds its item: an item a rescan has dropped meanwhile is still started.
    return [self = QPointer(this), item, last, record] {
        // Noted before the start: a crash in between loses this item's start rather than repeat it.
        if (record)
            record->noteStarting(item->filePath());
        item->startQueued();
        if (self)
            self->m_host.beginShellEnvironmentFetch();
        if (!last)
            return;
        if (!self) {
            if (record)
                record->finish();
            return;
        }
        self->endLaunchOnceStarted(record);
    };
}

void LaunchSequence::startInSlices(const std::shared_ptr<const ItemList>& items, std::size_t from,
                                   const RecordPtr& record, bool firstAhead) {
    const auto next = startSlice(items, from, record, firstAhead);
    if (!next)
        return;
    if (*next < items->size()) {
        startNextSlice(items, *next, record, firstAhead);
        return;
    }
    endLaunchOnceStarted(record);
}

std::optional<std::size_t> LaunchSequence::startSlice(const std::shared_ptr<const ItemList>& items,
                                                      std::size_t next, const RecordPtr& record,
                                                      bool firstAhead) {
    // At least one item per slice, then as many as fit in the slice's time: the slice ends before a start
    // that would take it past its end, were it as long as the longest start of the slice so far.
    const auto& clock = forgekit::Clock::current();
    std::int64_t now = clock.monotonicNanoseconds();
    const std::int64_t sliceEnd = now + launchSliceNanoseconds;
    std::int64_t longestStart = 0;
    do {
        if (next == items->size())
            break;
        const auto& item = (*items)[next];
        // What runs already is found by the item's lookup: starting it before that has answered would start
        // it a second time. The launch goes on from this item once it has.
        if (!m_scan.lookupAnswered(*item)) {
            waitForLookup(item, [self = QPointer(this), items, next, record, firstAhead] {
                if (self)
                    self->startInSlices(items, next, record, firstAhead);
                else if (record)
                    record->finish();
            });
            return std::nullopt;
        }
        ++next;
        // Noted before the start: a crash in between loses this item's start rather than repeat it.
        if (record)
            record->noteStarting(item->filePath());
        // Its child starts on the launch thread: the slice counts only the main thread's own work.
        item->startQueued();
        const std::int64_t started = clock.monotonicNanoseconds();
        longestStart = std::max(longestStart, started - now);
        now = started;
    } while (!firstAhead && now + longestStart <= sliceEnd);
    return next;
}

void LaunchSequence::startNextSlice(const std::shared_ptr<const ItemList>& items, std::size_t next,
                                    const RecordPtr& record, bool firstAhead) {
    // The rest on a later turn of the main loop (at login after the first item's head start), so that the
    // window answers meanwhile; a cancelled launch cancels it.
    auto continuation = [self = QPointer(this), items, next, record] {
        if (self)
            self->startInSlices(items, next, record);
        else if (record)
            record->finish();
    };
    forgekit::WorkItemPtr rest;
    if (firstAhead) {
        rest = forgekit::runOnMainAfterMs(loginHeadStartMs, std::move(continuation));
    } else {
        rest = forgekit::WorkItem::make(std::move(continuation));
        forgekit::runOnMainActor([rest] { rest->perform(); });
    }
    addLaunchWorkItem(std::move(rest));
}

void LaunchSequence::waitForLookup(const StartupItemPtr& item, std::function<void()> then) {
    auto launch = forgekit::WorkItem::make(std::move(then));
    m_launchesAfterLookups.emplace_back(item, launch);
    addLaunchWorkItem(launch);
    if (m_lookupWaitLimit)
        return;
    m_lookupWaitLimit = forgekit::runOnMainAfterSeconds(lookupWaitLimitSeconds, [self = QPointer(this)] {
        if (self)
            self->endLookupWait();
    });
}

void LaunchSequence::endLookupWait() {
    m_lookupWaitLimit.reset();
    const bool waiting = std::any_of(m_launchesAfterLookups.begin(), m_launchesAfterLookups.end(),
                                     [](const auto& wait) { return !wait.second->isCancelled(); });
    if (!waiting) {
        m_launchesAfterLookups.clear();
        return;
    }
    AppLogger::error(QStringLiteral("Launching before the process lookups have ended; still looking for ") +
                     m_scan.lookupsUnderWay().join(QStringLiteral(", ")));
    // The rest of this scan's lookups hold no launch any more.
    m_scan.endWaitForLookups();
    releaseLookedUpLaunches();
}

void LaunchSequence::releaseLookedUpLaunches() {
    // In the order they came: a launch's items start in name order, and the lookups answer in that order.
    while (!m_launchesAfterLookups.empty()) {
        const auto [weak, launch] = m_launchesAfterLookups.front();
        const auto item = weak.lock();
        if (!launch->isCancelled() && item && !m_scan.lookupAnswered(*item))
            break;
        m_launchesAfterLookups.pop_front();
        launch->perform();
    }
    if (m_launchesAfterLookups.empty() && m_lookupWaitLimit)
        std::exchange(m_lookupWaitLimit, nullptr)->cancel();
}

void LaunchSequence::endLaunchOnceStarted(const RecordPtr& record) {
    auto end = forgekit::WorkItem::make([self = QPointer(this), record] {
        if (!self) {
            if (record)
                record->finish();
            return;
        }
        self->endRecordedLaunch(record);
        self->m_host.setLaunchInProgress(false);
        self->m_host.setAllLaunched(true);
        // Once every item has started: the login shell's programs would have competed with theirs.
        self->m_host.beginShellEnvironmentFetch();
    });
    // Children still to be started keep the launch going (and a cancel drops them).
    if (m_queue.pendingCount() > 0)
        addLaunchWorkItem(end);
    m_queue.whenLanded(end);
}

void LaunchSequence::endRecordedLaunch(const RecordPtr& record) {
    if (!record)
        return;
    record->finish();
    if (m_loginRecord == record)
        m_loginRecord.reset();
}

void LaunchSequence::cancel() {
    for (const auto& workItem : m_host.launchWorkItems())
        workItem->cancel();
    m_queue.dropQueued();
    // No item of this launch is to come first any more.
    m_host.beginShellEnvironmentFetch();
    // A cancelled launch at login is over: a crash after it must not bring it back.
    endRecordedLaunch(m_loginRecord);
    m_host.setLaunchWorkItems({});
}

void LaunchSequence::addLaunchWorkItem(forgekit::WorkItemPtr workItem) {
    auto workItems = m_host.launchWorkItems();
    workItems.push_back(std::move(workItem));
    m_host.setLaunchWorkItems(std::move(workItems));
}

} // namespace dawnbox
