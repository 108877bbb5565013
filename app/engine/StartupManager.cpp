/*
 * Implements the manager's own part: the process-wide instance, the one-time start of the process
 * check and of a deferred login-shell fetch, and the creation of the item folder. The scan and
 * launch calls are handed on to `m_folderScan` and `m_launch`, and the watch calls to
 * `m_folderWatch`. Assigning `startupItems` or the filter re-derives the folder list, the per-type
 * lists and `allLaunched` through `rebuildItemLists`. Every setter stores its value and emits,
 * except `setItemFolderProblem`, which emits only on a change, and `setShellEnv`, which never
 * emits.
 */
#include "app/engine/StartupManager.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AsyncTask.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "Forgekit/Util/Shared.h"
#include "app/engine/ItemFolder.h"
#include "app/engine/ItemState.h"
#include "app/engine/Settings.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;
using forgekit::FolderWatcher;

// Both sides are joined the same way and compared through `nameSortKey`; for example, {"Work",
// "Daily"} becomes "Work/Daily" before it is compared.
bool folderLess(const StartupItem::FolderComponents& a, const StartupItem::FolderComponents& b) {
    const auto joined = [](const StartupItem::FolderComponents& components) {
        QStringList texts;
        for (const auto& component : components)
            texts.append(component.string());
        return texts.join(QLatin1Char('/'));
    };
    return nameSortKey(joined(a)) < nameSortKey(joined(b));
}

StartupManager& StartupManager::shared() {
    // Kept for the process (the folder watch and pending lookups may still refer to it while it ends); tests
    // replace or reset it.
    static const forgekit::Shared<StartupManager> owner([] { return std::make_shared<StartupManager>(); });
    // The factory runs only when the holder needs an instance, so the manager is built on first
    // use and not at static initialisation.
    return owner.get();
}

void StartupManager::start() {
    // Repeated calls return here, so only one process check timer and one deferred fetch are ever
    // set up per manager.
    if (m_started)
        return;
    m_started = true;
    startProcessCheckTimer();
    // The delayed item is kept in `m_shellFetchLatest` so that an earlier trigger can cancel it;
    // the QPointer makes a timer that fires after the manager is gone do nothing.
    m_shellFetchLatest = forgekit::runOnMainAfterSeconds(shellFetchLatestSeconds, [self = QPointer(this)] {
        if (self)
            self->beginShellEnvironmentFetch();
    });
}

void StartupManager::beginShellEnvironmentFetch() {
    // Taking the pending item and leaving null makes the fetch one-shot: whichever comes first,
    // the timer or a launch, runs it, and every later call finds null and returns. Before
    // `start()` it is also null, so nothing is fetched.
    const auto latest = std::exchange(m_shellFetchLatest, nullptr);
    if (!latest)
        return;
    // Cancelling keeps the timer from calling back in after a launch has already begun the fetch.
    latest->cancel();
    // The program's manager is kept for the process, so the fetch may refer to it until it ends.
    forgekit::runInBackground([this] { fetchShellEnvironment(); });
}

StartupManager::StartupManager(QObject* parent)
    : QObject(parent) {}

StartupManager::~StartupManager() {
    FolderWatcher::stop(this);
}

void StartupManager::watchItemFolder() {
    m_folderWatch.watch();
}

void StartupManager::loadStartupItems() {
    // The scan runs only when `takeWatchedChanges()` reports true; otherwise the call does
    // nothing.
    if (!m_folderWatch.takeWatchedChanges())
        return;
    m_folderScan.run();
}

void StartupManager::launchStartupItems(std::optional<double> delay) {
    // The launch calls below only forward; the launch state lives in `m_launch`, which reaches
    // back through `LaunchSequenceHost`.
    m_launch.launchStartupItems(delay);
}

void StartupManager::launchStartupItemsAtLogin(const forgekit::FilePath& recordPath) {
    m_launch.launchStartupItemsAtLogin(recordPath);
}

void StartupManager::launchFirstItemWithNextScan(const forgekit::FilePath& recordPath) {
    m_launch.launchFirstItemWithNextScan(recordPath);
}

bool StartupManager::finishLoginLaunch(const forgekit::FilePath& recordPath) {
    return m_launch.finishLoginLaunch(recordPath);
}

void StartupManager::launchItems() {
    m_launch.launchItems();
}

void StartupManager::readProcessTableAhead() {
    m_folderScan.readProcessTableAhead();
}

void StartupManager::setItemFolderProblem(std::optional<QString> problem) {
    // Unlike the other setters, an unchanged value (both none, or equal text) emits nothing, which
    // matches the log saying so once per new reason.
    if (problem == m_itemFolderProblem)
        return;
    m_itemFolderProblem = std::move(problem);
    emit itemFolderProblemChanged();
}

void StartupManager::claimItem(StartupItem& item) {
    ItemState(item).setManager(this);
}

std::optional<FilePath> StartupManager::takeFirstItemLaunch() {
    return m_launch.takeFirstItemLaunch();
}

void StartupManager::beginLaunchWithFirstItem(const StartupItemPtr& first, const FilePath& recordPath) {
    m_launch.beginWithFirstItem(first, recordPath);
}

void StartupManager::lookupsAnswered() {
    m_launch.releaseLookedUpLaunches();
}

void StartupManager::lookupsEnded() {
    // The signal goes out before the waiting launches are released, so slots directly connected to
    // `lookupsFinished` run first.
    emit lookupsFinished();
    m_launch.releaseLookedUpLaunches();
}

QUrl StartupManager::dawnboxPath() const {
    return keys::dawnboxPath().read();
}

double StartupManager::startupDelay() const {
    return keys::launchDelay(keys::startupDelay());
}

double StartupManager::delayBetweenItems() const {
    return keys::launchDelay(keys::delayBetweenItems());
}

void StartupManager::createItemFolder() {
    const QUrl url = dawnboxPath();
    const auto path = itemPath(url);
    // A URL that is not a file URL yields no path; the reason is logged and nothing is created.
    if (!path) {
        AppLogger::fault(QStringLiteral("Failed to create Dawnbox: ") + notAFileUrl(url));
        return;
    }
    // Anything already at the path, a file included, leaves it untouched.
    if (path->exists())
        return;
    // A broken symbolic link on the way is reported instead of being followed by
    // `create_directories`.
    if (const auto dangling = danglingLinkOnTheWay(*path)) {
        AppLogger::fault(QStringLiteral("Failed to create Dawnbox: ") + *dangling);
        return;
    }
    std::error_code error;
    // The `error_code` overload reports a failure through `error` instead of throwing; the errno
    // text is then logged.
    std::filesystem::create_directories(std::filesystem::path(path->native()), error);
    if (error) {
        AppLogger::fault(QStringLiteral("Failed to create Dawnbox: ") +
                         forgekit::strerrorText(error.value()));
        return;
    }
    AppLogger::info(QStringLiteral("Created Dawnbox at ") + url.toString());
}

void StartupManager::rebuildItemLists() {
    // Folders always come from every item, even while a filter is set; items with no folder are
    // skipped, and duplicates are dropped by a linear search.
    std::vector<FolderComponents> folders;
    for (const auto& item : m_startupItems) {
        const auto& folder = item->folder();
        if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
            folders.push_back(*folder);
    }
    // A stable sort keeps scan order for folders that `folderLess` cannot order, such as "Work"
    // and "work".
    std::stable_sort(folders.begin(), folders.end(), folderLess);
    setFolders(std::move(folders));

    // A copy: an observer of one of the lists below may assign the filter or the items meanwhile.
    const ItemList list = m_filteredStartupItems ? *m_filteredStartupItems : m_startupItems;
    // Each type list is filtered from the copy and then put in name order, so every list follows
    // `sortedByName` whatever the scan order was.
    const auto ofType = [&list](StartupItemType type) {
        ItemList items;
        std::copy_if(list.begin(), list.end(), std::back_inserter(items),
                     [type](const StartupItemPtr& item) { return item->type() == type; });
        return sortedByName(std::move(items));
    };
    // In the order the lists have always been told.
    for (const StartupItemType type :
         {StartupItemType::app, StartupItemType::script, StartupItemType::binary, StartupItemType::link,
          StartupItemType::other, StartupItemType::shortcut})
        setItemsOfType(type, ofType(type));
    // True when no item is still `notStarted`; an empty list also gives true.
    setAllLaunched(std::none_of(list.begin(), list.end(), [](const StartupItemPtr& item) {
        return item->status() == ExecutionStatus::notStarted;
    }));
}

void StartupManager::setWindowClosed(bool closed) {
    m_windowClosed = closed;
    emit windowClosedChanged();
}

void StartupManager::setRecentlyDeletedStartupItems(ItemList items) {
    for (const auto& item : items)
        ItemState(*item).setManager(this);
    m_recentlyDeletedStartupItems = std::move(items);
    emit recentlyDeletedStartupItemsChanged();
}

void StartupManager::setItemsOfType(StartupItemType type, ItemList items) {
    m_itemsOfType[index(type)] = std::move(items);
    emit itemsOfTypeChanged(type);
}

void StartupManager::setFolders(std::vector<FolderComponents> folders) {
    m_folders = std::move(folders);
    emit foldersChanged();
}

void StartupManager::setAllLaunched(bool allLaunched) {
    m_allLaunched = allLaunched;
    emit allLaunchedChanged();
}

void StartupManager::setFetchProcessInfoWorkItems(std::vector<forgekit::WorkItemPtr> items) {
    m_fetchProcessInfoWorkItems = std::move(items);
    emit fetchProcessInfoWorkItemsChanged();
}

void StartupManager::setStartupItems(ItemList items) {
    for (const auto& item : items)
        ItemState(*item).setManager(this);
    m_startupItems = std::move(items);
    emit startupItemsChanged();
    rebuildItemLists();
}

void StartupManager::setFilteredStartupItems(std::optional<ItemList> items) {
    m_filteredStartupItems = std::move(items);
    emit filteredStartupItemsChanged();
    rebuildItemLists();
}

std::shared_ptr<forgekit::LaunchBatch> StartupManager::launchBatch() {
    // Outside a launch there is no batch. During one, the first request creates it and later
    // requests share it until `setLaunchInProgress(false)` drops it.
    if (!m_launchInProgress)
        return nullptr;
    if (!m_launchBatch)
        m_launchBatch = std::make_shared<forgekit::LaunchBatch>();
    return m_launchBatch;
}

void StartupManager::setLaunchInProgress(bool inProgress) {
    m_launchInProgress = inProgress;
    // The next launch checks the places and the folders again.
    if (!inProgress)
        m_launchBatch.reset();
    emit launchInProgressChanged();
}

void StartupManager::setStopInProgress(bool inProgress) {
    m_stopInProgress = inProgress;
    emit stopInProgressChanged();
}

void StartupManager::setLaunchWorkItems(std::vector<forgekit::WorkItemPtr> items) {
    m_launchWorkItems = std::move(items);
    emit launchWorkItemsChanged();
}

void StartupManager::setStopTask(std::shared_ptr<forgekit::AsyncTask> task) {
    m_stopTask = std::move(task);
    emit stopTaskChanged();
}

void StartupManager::setProcessCheckTimer(std::shared_ptr<forgekit::Repeater> timer) {
    m_processCheckTimer = std::move(timer);
    emit processCheckTimerChanged();
}

void StartupManager::setShellEnv(std::optional<forgekit::ProcessEnvironment> environment) {
    // Plain assignment with no signal; the value is read again when each item launches.
    m_shellEnv = std::move(environment);
}

} // namespace dawnbox
