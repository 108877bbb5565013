/*
 * Implements `StartupItem`: its creation and destruction, the order of names, the readers of its
 * fields, the values computed on first read and kept, and the `ItemState` setters. Items are
 * always made inside a `std::shared_ptr` with a deleter that destroys them on their own thread,
 * and only then is the icon set, because `renewIcon` and `icon` need `shared_from_this`. Commands
 * are passed straight to the item's parts (launcher, keep-alive, trash, tracker) in `Fields`.
 * Every `ItemState` setter writes one field and then calls `notify`, which emits the property's
 * signal and then `changed`, even when the value did not change. Some setters go on to clear other
 * flags or to run keep-alive.
 */
#include "app/engine/StartupItem.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/HeapPages.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/KeepAlivePolicy.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/StartupItemFields.h"
#include "app/engine/StartupManager.h"
#include "platform/InstalledServices.h"
#include "platform/ProcessTable.h"

#include <QThread>

namespace dawnbox {

using forgekit::FilePath;

namespace {

// An item is a QObject of the main thread, but background lookups hold it too and may let go of it last.
struct DeleteOnOwnThread {
    // Called by whichever thread drops the last owner. On the item's own thread it deletes at
    // once. Anywhere else `deleteLater` posts the deletion to the item's thread, since a QObject
    // must be destroyed on its own thread.
    void operator()(StartupItem* item) const {
        if (QThread::currentThread() == item->thread())
            delete item;
        else
            item->deleteLater();
    }
};

} // namespace

// Both paths give the same key for an ASCII name: for example "ReadMe.sh" gives "readme.sh", and
// lower-casing and NFC leave ASCII as it is. The buffer is sized in UTF-16 units, which is exact
// on the ASCII path, where each unit becomes one byte.
QByteArray nameSortKey(const QString& name) {
    // Most names are ASCII, whose key is the name lower-cased byte by byte (already in canonical form): made
    // without the conversions, as a scan makes the key of every entry before it starts the first item.
    QByteArray key(name.size(), Qt::Uninitialized);
    char* out = key.data();
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        // The first unit at or above 0x80 (any accented letter, or either half of a surrogate
        // pair) drops the partly filled buffer, and the whole name takes the slow path.
        if (unit >= 0x80)
            // UTF-8 bytes sort like the scalars they encode (UTF-16 units would not, beyond the basic plane).
            return name.toLower().normalized(QString::NormalizationForm_C).toUtf8();
        *out++ = static_cast<char>(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
    }
    return key;
}

// Makes both keys afresh on every call and compares them byte by byte. `sortKey` keeps an item's
// own key instead.
bool nameLess(const QString& a, const QString& b) {
    return nameSortKey(a) < nameSortKey(b);
}

// The scan's type is passed to the constructor, so no type detection runs again. Unlike `create`,
// it never starts a process lookup.
std::shared_ptr<StartupItem> StartupItem::createScanned(const FilePath& path, QUrl url,
                                                        std::optional<FolderComponents> folder,
                                                        StartupItemType type) {
    // The item must be owned before `renewIcon`, because a link's icon lookup calls
    // `shared_from_this`.
    std::shared_ptr<StartupItem> item(new StartupItem(url, path, std::move(folder), type),
                                      DeleteOnOwnThread());
    item->renewIcon();
    return item;
}

std::shared_ptr<StartupItem> StartupItem::create(const QUrl& url, std::optional<FolderComponents> folder,
                                                 bool fetchProcessInfo) {
    // The type is passed as none, so the constructor detects it from the file.
    std::shared_ptr<StartupItem> item(new StartupItem(url, std::move(folder), std::nullopt),
                                      DeleteOnOwnThread());
    // The icon needs the finished, owned item: a favicon arrives later and must find it (or not) by then.
    item->renewIcon();
    // The lookup runs after the icon, on a fully built and owned item.
    if (fetchProcessInfo)
        item->fetchProcessInfoInBackground();
    return item;
}

// A URL that `itemPath` cannot map gives an empty `FilePath`. The name then comes from the URL's
// file name.
StartupItem::StartupItem(const QUrl& url, std::optional<FolderComponents> folder,
                         std::optional<StartupItemType> type)
    : StartupItem(url, itemPath(url).value_or(FilePath()), std::move(folder), type) {}

// `Fields` is built first, given the item, so every assignment below can go through `d`.
StartupItem::StartupItem(const QUrl& url, FilePath path, std::optional<FolderComponents> folder,
                         std::optional<StartupItemType> type)
    : d(std::make_unique<Fields>(*this)) {
    d->folder = std::move(folder);
    d->ignoreKeepAlive = forgekit::ExpiringBool::make(false);
    d->url = url;
    d->filePath = std::move(path);
    const auto last = d->filePath.lastComponent();
    // Takes the name from the path's last component when there is one, else from the URL.
    // `fileName` keeps that component's own bytes, or, without one, encodes the name.
    d->name = last ? last->string() : url.fileName();
    d->fileName = last ? *last : FilePath::Component(d->name);
    d->type = type ? *type : detectItemType(d->filePath);
    if (d->type == StartupItemType::shortcut)
        d->shortcut = shortcutForFile(url);
    // The observation is stored in the fields next to the value it watches. Each change of
    // `ignoreKeepAlive`, its expiry included, then emits its own signal followed by `changed`.
    d->ignoreKeepAliveObservation =
        d->ignoreKeepAlive->observe([this](const bool&) { notify(&StartupItem::ignoreKeepAliveChanged); });
}

// Defined here and not in the header because destroying the `unique_ptr` needs `Fields` to be a
// complete type.
StartupItem::~StartupItem() = default;

// The getters.

const std::optional<StartupItem::FolderComponents>& StartupItem::folder() const {
    return d->folder;
}

const std::optional<FilePath>& StartupItem::stdoutFilePath() const {
    return d->stdoutFilePath;
}

const std::optional<FilePath>& StartupItem::stderrFilePath() const {
    return d->stderrFilePath;
}

const std::optional<QString>& StartupItem::outputNotCaptured() const {
    return d->outputNotCaptured;
}

const std::optional<QString>& StartupItem::launchFailure() const {
    return d->launchFailure;
}

bool StartupItem::keepAliveGaveUp() const {
    return d->keepAliveGaveUp;
}

bool StartupItem::didNotEnd() const {
    return d->didNotEnd;
}

const QString& StartupItem::name() const {
    return d->name;
}

const FilePath::Component& StartupItem::fileName() const {
    return d->fileName;
}

StartupItemType StartupItem::type() const {
    return d->type;
}

std::optional<std::int32_t> StartupItem::exitCode() const {
    return d->exitCode;
}

const std::optional<forgekit::PreciseDate>& StartupItem::startTime() const {
    return d->startTime;
}

const std::optional<forgekit::PreciseDate>& StartupItem::endTime() const {
    return d->endTime;
}

bool StartupItem::isTrashed() const {
    return d->isTrashed;
}

const std::optional<Shortcut>& StartupItem::shortcut() const {
    return d->shortcut;
}

bool StartupItem::isTerminating() const {
    return d->isTerminating;
}

std::optional<pid_t> StartupItem::pid() const {
    return d->pid;
}

bool StartupItem::launching() const {
    return d->launching;
}

const forgekit::ExpiringBool& StartupItem::ignoreKeepAlive() const {
    return *d->ignoreKeepAlive;
}

const QUrl& StartupItem::url() const {
    return d->url;
}

ExecutionStatus StartupItem::status() const {
    return d->status;
}

const std::shared_ptr<forgekit::Process>& StartupItem::process() const {
    return d->process;
}

const std::vector<std::int64_t>& StartupItem::terminationTimestamps() const {
    return d->terminationTimestamps;
}

const platform::RunningApplicationPtr& StartupItem::app() const {
    return d->app;
}

const platform::ProcessHandlePtr& StartupItem::adoptedProcess() const {
    return d->adoptedProcess;
}

const forgekit::Subscription& StartupItem::appTerminatedObserver() const {
    return d->appTerminatedObserver;
}

const std::optional<forgekit::FileIdentity>& StartupItem::fileIdentity() const {
    return d->fileIdentity;
}

const std::optional<ItemStamp>& StartupItem::stamp() const {
    return d->stamp;
}

const FilePath& StartupItem::filePath() const {
    return d->filePath;
}

// Only the URL counts, so two items with different names or types but the same URL are equal.
bool StartupItem::operator==(const StartupItem& other) const {
    return d->url == other.d->url;
}

// Unlike `sortKey`, this builds both names' keys on each comparison.
bool StartupItem::operator<(const StartupItem& other) const {
    return nameLess(d->name, other.d->name);
}

void StartupItem::startQueued() {
    StartupManager* owner = manager();
    // With no manager the launcher gets a null queue. It then starts within the call, as `start`
    // does.
    d->launcher.start(owner ? &owner->launchQueue() : nullptr);
}

void StartupItem::startQueuedForKeepAlive() {
    StartupManager* owner = manager();
    d->launcher.start(owner ? &owner->restartQueue() : nullptr);
}

// The property's own signal comes first, so an observer of `changed` already sees every value that
// changed.
void StartupItem::notify(void (StartupItem::*signal)()) {
    (this->*signal)();
    emit changed();
}

const QByteArray& StartupItem::sortKey() const {
    // Made on first read and kept. `setName` drops it only when the text of the name actually
    // changes.
    if (!d->sortKey)
        d->sortKey = nameSortKey(d->name);
    return *d->sortKey;
}

std::shared_ptr<const InstanceKey> StartupItem::keptInstanceKey() const {
    // A shortcut's key follows the catalogue, not the file.
    if (!d->instanceKey || !d->stamp || d->instanceKey->type != d->type ||
        d->type == StartupItemType::shortcut)
        return nullptr;
    return d->instanceKey;
}

const IconRef& StartupItem::icon() const {
    // `shared_from_this` in a const method gives a pointer to const, and `iconForItem` takes a
    // mutable item, hence the cast. A null result is kept as well and is not looked up again.
    if (!d->icon)
        d->icon = iconForItem(std::const_pointer_cast<StartupItem>(shared_from_this()));
    return *d->icon;
}

void StartupItem::renewIcon() {
    d->icon.reset();
    // Only a link looks its icon up at once, which starts any favicon fetch. Every other type
    // waits for the next `icon` read. `iconChanged` is emitted either way.
    if (d->type == StartupItemType::link)
        d->icon = iconForItem(shared_from_this());
    notify(&StartupItem::iconChanged);
}

StartupManager* StartupItem::manager() const {
    return d->manager.data();
}

// `ItemState` reaches the engine through the manager the item was last put in.
ItemHost* ItemState::host() const {
    return m_item.manager();
}

QString StartupItem::computedPath() const {
    // A local file uses the kernel path, so a name that is not UTF-8 text keeps its bytes. Any
    // other URL uses the URL's path.
    if (d->url.isLocalFile())
        return d->filePath.string();
    return d->url.path();
}

QString StartupItem::urlText() const {
    return d->url.toString(QUrl::FullyEncoded);
}

const QString& StartupItem::path() const {
    if (!d->path)
        d->path = computedPath();
    return *d->path;
}

const QString& StartupItem::ext() const {
    if (!d->ext)
        d->ext = itemExtension(d->filePath);
    return *d->ext;
}

const QString& StartupItem::id() const {
    // Uses the type in force at the first read. `setType` does not renew it, only `setUrl` does:
    // "/x/a.sh" becomes "/x/a.sh-" followed by that type's case name.
    if (!d->id)
        d->id = path() + QLatin1Char('-') + caseName(d->type);
    return *d->id;
}

void StartupItem::refreshDerivedValues() {
    // Holds the item for the whole refresh, so that a signal whose observer drops the last owner
    // cannot destroy it halfway through.
    const auto self = shared_from_this();
    // Only the four file-derived values are dropped. `path`, `ext` and `id` stay, since they
    // follow the URL.
    d->siteURL.reset();
    d->utType.reset();
    d->bundleIdentifier.reset();
    d->appName.reset();
    // A rescan may have turned the file into a shortcut or away from one: the shortcut is re-read
    // in the first case and cleared in the second.
    if (d->type == StartupItemType::shortcut)
        ItemState(*this).setShortcut(shortcutForFile(d->url));
    else if (d->shortcut)
        ItemState(*this).setShortcut(std::nullopt);
    renewIcon();
}

const std::optional<QString>& StartupItem::bundleIdentifier() const {
    static const std::optional<QString> unknown;
    if (!d->bundleIdentifier) {
        std::optional<QString> identifier;
        // A running application's own answer comes first. When it gives none, the desktop entry at
        // the file path is asked.
        if (d->app)
            identifier = d->app->bundleIdentifier();
        if (!identifier && !d->filePath.isEmpty()) {
            // Not kept: a workspace installed later tells.
            const auto workspace =
                platform::installed<platform::Workspace>("to read an item's bundle identifier");
            // Returns without caching, so the next read tries again. An item with neither an
            // application nor a path caches none at once.
            if (!workspace)
                return unknown;
            identifier = workspace->bundleIdentifier(d->filePath);
        }
        d->bundleIdentifier = std::move(identifier);
    }
    return *d->bundleIdentifier;
}

const std::optional<QString>& StartupItem::appName() const {
    static const std::optional<QString> none;
    // Read and kept only while the item is an application: a rescan may change its type.
    if (d->type != StartupItemType::app)
        return none;
    if (!d->appName) {
        // Not kept without a workspace: one installed later tells.
        const auto workspace = platform::installed<platform::Workspace>("to read an application item's name");
        if (!workspace)
            return none;
        std::optional<QString> name;
        // Follows the item's links to their final target. A Name that is empty or only whitespace
        // counts as none.
        if (const auto entryName = workspace->applicationName(resolvedItemTarget(d->filePath));
            entryName && !entryName->trimmed().isEmpty())
            name = entryName;
        d->appName = std::move(name);
    }
    return *d->appName;
}

const std::optional<QUrl>& StartupItem::siteURL() const {
    if (!d->siteURL)
        d->siteURL = readSiteURL(d->filePath, d->type, ext());
    return *d->siteURL;
}

const std::optional<QString>& StartupItem::utType() const {
    if (!d->utType)
        d->utType = readContentType(d->filePath, d->type, ext());
    return *d->utType;
}

bool StartupItem::supportsKeepAlive() const {
    return dawnbox::supportsKeepAlive(d->type);
}

bool StartupItem::isWebLink() const {
    if (d->type != StartupItemType::link)
        return false;
    const auto& url = siteURL();
    // "https" passes as well, but "HTTP" does not, because the comparison is case-sensitive.
    return url && url->scheme().startsWith(QLatin1String("http"));
}

bool StartupItem::isRunning() const {
    // Checks the stored status first, then whatever backs it, in order: the application, then the
    // launched child, then an adopted pid.
    if (d->status != ExecutionStatus::running)
        return false;
    if (d->app)
        return !d->app->isTerminated();
    if (holdsLiveProcess())
        return true;
    return adoptedPid().has_value();
}

bool StartupItem::holdsLiveProcess() const {
    return d->process && d->process->isRunning();
}

bool StartupItem::hasLiveRun() const {
    if (!isRunning())
        return false;
    if (d->app || holdsLiveProcess())
        return true;
    // Also checks that the held handle for the adopted process has not ended. `isRunning` accepts
    // the pid alone.
    return adoptedPid() && d->adoptedProcess && !d->adoptedProcess->hasEnded();
}

std::optional<pid_t> StartupItem::adoptedPid() const {
    // Example: pid 42 is the launched child's own pid and that child has ended, so none is
    // returned. If pid 57 was adopted since, the pids differ and 57 is returned.
    if (d->pid && d->process && d->process->pid() == *d->pid && !d->process->isRunning())
        return std::nullopt;
    return d->pid;
}

QString StartupItem::description() const {
    return d->name + QStringLiteral(" - ") + displayName(d->type) + QStringLiteral(" - ") +
           displayName(d->status);
}

// Commands, carried out by the item's parts.

void StartupItem::start() {
    // Each command below only forwards to the part that carries it out. The parts change state
    // through `ItemState`.
    d->launcher.start();
}

bool StartupItem::spawnUnderWay() const {
    return d->launcher.spawnUnderWay();
}

void StartupItem::stop(std::function<void(bool)> completion, std::shared_ptr<forgekit::AsyncTask> task) {
    d->keepAlive.stop(std::move(completion), std::move(task));
}

void StartupItem::restart(std::function<void(bool)> completion) {
    d->keepAlive.restart(std::move(completion));
}

void StartupItem::forceQuit() {
    d->keepAlive.forceQuit();
}

std::optional<QString> StartupItem::trash() {
    return d->trash.trash();
}

std::optional<QString> StartupItem::putBack() {
    return d->trash.putBack();
}

forgekit::WorkItemPtr StartupItem::fetchProcessInfoInBackground() {
    return d->tracker.fetchProcessInfoInBackground();
}

void StartupItem::adoptLaunchedApp(const platform::RunningApplicationPtr& application) {
    d->tracker.adoptLaunchedApp(application);
}

void StartupItem::markAppTerminated() {
    d->tracker.markAppTerminated();
}

std::optional<QString> StartupItem::stdoutText() const {
    return d->tracker.stdoutText();
}

std::optional<QString> StartupItem::stderrText() const {
    return d->tracker.stderrText();
}

// The state, written by the engine's parts alone.

void ItemState::setFolder(std::optional<FolderComponents> folder) {
    // Every setter here writes the field first and then notifies, so observers read the new value.
    // An unchanged value is signalled as well.
    m_item.d->folder = std::move(folder);
    m_item.notify(&StartupItem::folderChanged);
}

void ItemState::setStdoutFilePath(std::optional<FilePath> path) {
    m_item.d->stdoutFilePath = std::move(path);
    m_item.notify(&StartupItem::stdoutFilePathChanged);
}

void ItemState::setStderrFilePath(std::optional<FilePath> path) {
    m_item.d->stderrFilePath = std::move(path);
    m_item.notify(&StartupItem::stderrFilePathChanged);
}

void ItemState::setOutputNotCaptured(std::optional<QString> reason) {
    m_item.d->outputNotCaptured = std::move(reason);
    m_item.notify(&StartupItem::outputNotCapturedChanged);
}

void ItemState::setLaunchFailure(std::optional<QString> reason) {
    m_item.d->launchFailure = std::move(reason);
    m_item.notify(&StartupItem::launchFailureChanged);
}

void ItemState::setKeepAliveGaveUp(bool gaveUp) {
    m_item.d->keepAliveGaveUp = gaveUp;
    m_item.notify(&StartupItem::keepAliveGaveUpChanged);
}

void ItemState::setDidNotEnd(bool didNotEnd) {
    m_item.d->didNotEnd = didNotEnd;
    m_item.notify(&StartupItem::didNotEndChanged);
}

void ItemState::setName(const QString& name) {
    // The same text keeps the bytes it was read from.
    if (m_item.d->fileName.string() != name)
        m_item.d->fileName = FilePath::Component(name);
    // Drops the cached key before the assignment, while the old name can still be compared with
    // the new one.
    if (m_item.d->name != name)
        m_item.d->sortKey.reset();
    m_item.d->name = name;
    m_item.notify(&StartupItem::nameChanged);
}

void ItemState::setType(StartupItemType type) {
    m_item.d->type = type;
    m_item.notify(&StartupItem::typeChanged);
}

void ItemState::setExitCode(std::optional<std::int32_t> exitCode) {
    m_item.d->exitCode = exitCode;
    m_item.notify(&StartupItem::exitCodeChanged);
}

void ItemState::setStartTime(std::optional<forgekit::PreciseDate> time) {
    m_item.d->startTime = std::move(time);
    m_item.notify(&StartupItem::startTimeChanged);
}

void ItemState::setEndTime(std::optional<forgekit::PreciseDate> time) {
    m_item.d->endTime = std::move(time);
    m_item.notify(&StartupItem::endTimeChanged);
}

void ItemState::setIsTrashed(bool trashed) {
    m_item.d->isTrashed = trashed;
    m_item.notify(&StartupItem::isTrashedChanged);
}

void ItemState::setShortcut(std::optional<Shortcut> shortcut) {
    m_item.d->shortcut = std::move(shortcut);
    m_item.notify(&StartupItem::shortcutChanged);
}

void ItemState::setIsTerminating(bool terminating) {
    m_item.d->isTerminating = terminating;
    m_item.notify(&StartupItem::isTerminatingChanged);
    // Another stop or restart: what the last one found no longer stands.
    if (terminating && m_item.d->didNotEnd)
        setDidNotEnd(false);
}

void ItemState::setIcon(IconRef icon) {
    m_item.d->icon = std::move(icon);
    m_item.notify(&StartupItem::iconChanged);
}

void ItemState::setPid(std::optional<pid_t> pid) {
    platform::ProcessHandlePtr held;
    if (pid) {
        // Without an installed process table, or when the hold fails, the pid is still stored, but
        // with a null handle.
        if (const auto table = platform::installed<platform::ProcessTable>("to hold an item's process"))
            held = table->hold(*pid, std::nullopt);
    }
    holdAdoptedProcess(std::move(held), pid);
}

void ItemState::holdAdoptedProcess(platform::ProcessHandlePtr process, std::optional<pid_t> pid) {
    // The handle and the pid are set together and signalled once, through `pidChanged` alone.
    m_item.d->adoptedProcess = std::move(process);
    m_item.d->pid = pid;
    m_item.notify(&StartupItem::pidChanged);
}

void ItemState::setLaunching(bool launching) {
    m_item.d->launching = launching;
    m_item.notify(&StartupItem::launchingChanged);
    // A start begins: keep-alive's give-up was about the runs before it.
    if (launching && m_item.d->keepAliveGaveUp)
        setKeepAliveGaveUp(false);
}

void ItemState::setUrl(const QUrl& url) {
    m_item.d->url = url;
    // Renews every value derived from the URL at once, so `id` takes the current type. The name
    // and the type themselves are left unchanged.
    m_item.d->filePath = itemPath(url).value_or(FilePath());
    m_item.d->path = m_item.computedPath();
    m_item.d->ext = itemExtension(m_item.d->filePath);
    m_item.d->id = *m_item.d->path + QLatin1Char('-') + caseName(m_item.d->type);
    m_item.notify(&StartupItem::urlChanged);
}

void ItemState::setStatus(ExecutionStatus status) {
    // Keep-alive may drop the item from the manager's lists, and with them its last owner.
    const auto self = m_item.weak_from_this().lock();
    // The old status is needed twice: to detect the end of a run for the heap return, and for
    // keep-alive's decision.
    const ExecutionStatus previous = m_item.d->status;
    m_item.d->status = status;
    // An item found running is no longer given up; a run that has ended, however, no longer did not end.
    if (status == ExecutionStatus::running && m_item.d->keepAliveGaveUp)
        setKeepAliveGaveUp(false);
    if (status != ExecutionStatus::running && m_item.d->didNotEnd)
        setDidNotEnd(false);
    // An ended run has freed what it held (its process, the output read, its row's texts): the pages that
    // this leaves free go back to the system in a while, not kept for good.
    if (previous == ExecutionStatus::running && status != ExecutionStatus::running)
        forgekit::requestFreeHeapReturn();
    // Observers see the new status and the cleared flags before keep-alive acts on the change.
    m_item.notify(&StartupItem::statusChanged);
    m_item.d->keepAlive.handleStatusChange(previous);
}

void ItemState::setProcess(std::shared_ptr<forgekit::Process> process) {
    // The three notifications below may reach observers that drop the item's last owner, so the
    // item is held until this method returns.
    const auto self = m_item.weak_from_this().lock();
    m_item.d->process = std::move(process);
    m_item.notify(&StartupItem::processChanged);
    // A null process clears both output paths. Each path sends its own signals after
    // `processChanged`.
    setStdoutFilePath(m_item.d->process ? m_item.d->process->stdoutFilePath() : std::nullopt);
    setStderrFilePath(m_item.d->process ? m_item.d->process->stderrFilePath() : std::nullopt);
}

void ItemState::setTerminationTimestamps(std::vector<std::int64_t> timestamps) {
    m_item.d->terminationTimestamps = std::move(timestamps);
    m_item.notify(&StartupItem::terminationTimestampsChanged);
}

void ItemState::setApp(platform::RunningApplicationPtr app) {
    m_item.d->app = std::move(app);
    m_item.notify(&StartupItem::appChanged);
}

void ItemState::setAppTerminatedObserver(forgekit::Subscription observer) {
    // Not observable: no signal is sent.
    m_item.d->appTerminatedObserver = std::move(observer);
}

void ItemState::setManager(StartupManager* manager) {
    m_item.d->manager = manager;
}

void ItemState::setStamp(std::optional<ItemStamp> stamp) {
    // An equal stamp keeps the instance key. Any other stamp, none included, drops it before the
    // stamp is replaced.
    if (stamp != m_item.d->stamp)
        m_item.d->instanceKey.reset();
    m_item.d->stamp = std::move(stamp);
}

void ItemState::keepInstanceKey(std::shared_ptr<const InstanceKey> key, const ItemStamp& stamp) {
    // One stamp serves the item and its key: the key goes when the stamp changes (`setStamp`).
    if (m_item.d->stamp == stamp)
        m_item.d->instanceKey = std::move(key);
}

void ItemState::setFileIdentity(std::optional<forgekit::FileIdentity> identity) {
    // Not observable: no signal is sent.
    m_item.d->fileIdentity = identity;
}

ItemState::Run ItemState::handOverRun() {
    // The application's observation is cancelled first, so the app handed over no longer reports
    // to this item.
    m_item.d->appTerminatedObserver.cancel();
    // Moves out the process, the application, the adopted handle and `outputNotCaptured`. It
    // copies the pid, the paths, the start time and the timestamps, which stay on the item. No
    // signal is emitted for the fields it empties.
    return {std::exchange(m_item.d->process, nullptr),
            std::exchange(m_item.d->app, nullptr),
            std::exchange(m_item.d->adoptedProcess, nullptr),
            m_item.d->pid,
            m_item.d->stdoutFilePath,
            m_item.d->stderrFilePath,
            std::exchange(m_item.d->outputNotCaptured, std::nullopt),
            m_item.d->startTime,
            m_item.d->terminationTimestamps};
}

} // namespace dawnbox
