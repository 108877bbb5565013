#include "app/engine/StartupItem.h"

#include "Forgekit/Util/Dispatch.h"
#include "app/engine/ItemState.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/KeepAlivePolicy.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/StartupManager.h"
#include "platform/InstalledServices.h"
#include "platform/ProcessTable.h"

#include <QThread>

namespace dawnbox {

using forgekit::FilePath;

namespace {

// An item is a QObject of the main thread, but background lookups hold it too and may let go of it last.
struct DeleteOnOwnThread {
    void operator()(StartupItem* item) const {
        if (QThread::currentThread() == item->thread())
            delete item;
        else
            item->deleteLater();
    }
};

} // namespace

QByteArray nameSortKey(const QString& name) {
    // Most names are ASCII, whose key is the name lower-cased byte by byte (already in canonical form): made
    // without the conversions, as a scan makes the key of every entry before it starts the first item.
    QByteArray key(name.size(), Qt::Uninitialized);
    char* out = key.data();
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            // UTF-8 bytes sort like the scalars they encode (UTF-16 units would not, beyond the basic plane).
            return name.toLower().normalized(QString::NormalizationForm_C).toUtf8();
        *out++ = static_cast<char>(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit);
    }
    return key;
}

bool nameLess(const QString& a, const QString& b) {
    return nameSortKey(a) < nameSortKey(b);
}

std::shared_ptr<StartupItem> StartupItem::createScanned(const FilePath& path, QUrl url,
                                                        std::optional<FolderComponents> folder,
                                                        StartupItemType type) {
    std::shared_ptr<StartupItem> item(new StartupItem(url, path, std::move(folder), type),
                                      DeleteOnOwnThread());
    item->renewIcon();
    return item;
}

std::shared_ptr<StartupItem> StartupItem::create(const QUrl& url, std::optional<FolderComponents> folder,
                                                 bool fetchProcessInfo) {
    std::shared_ptr<StartupItem> item(new StartupItem(url, std::move(folder), std::nullopt),
                                      DeleteOnOwnThread());
    // The icon needs the finished, owned item: a favicon arrives later and must find it (or not) by then.
    item->renewIcon();
    if (fetchProcessInfo)
        item->fetchProcessInfoInBackground();
    return item;
}

StartupItem::StartupItem(const QUrl& url, std::optional<FolderComponents> folder,
                         std::optional<StartupItemType> type)
    : StartupItem(url, itemPath(url).value_or(FilePath()), std::move(folder), type) {}

StartupItem::StartupItem(const QUrl& url, FilePath path, std::optional<FolderComponents> folder,
                         std::optional<StartupItemType> type)
    : m_folder(std::move(folder))
    , m_ignoreKeepAlive(forgekit::ExpiringBool::make(false))
    , m_url(url)
    , m_filePath(std::move(path)) {
    const auto last = m_filePath.lastComponent();
    m_name = last ? last->string() : url.fileName();
    m_fileName = last ? *last : FilePath::Component(m_name);
    m_type = type ? *type : detectItemType(m_filePath);
    if (m_type == StartupItemType::shortcut)
        m_shortcut = shortcutForFile(url);
    m_ignoreKeepAliveObservation =
        m_ignoreKeepAlive->observe([this](const bool&) { notify(&StartupItem::ignoreKeepAliveChanged); });
}

StartupItem::~StartupItem() = default;

void StartupItem::startQueued() {
    StartupManager* owner = manager();
    m_launcher.start(owner ? &owner->launchQueue() : nullptr);
}

void StartupItem::startQueuedForKeepAlive() {
    StartupManager* owner = manager();
    m_launcher.start(owner ? &owner->restartQueue() : nullptr);
}

void StartupItem::notify(void (StartupItem::*signal)()) {
    (this->*signal)();
    emit changed();
}

const QByteArray& StartupItem::sortKey() const {
    if (!m_sortKey)
        m_sortKey = nameSortKey(m_name);
    return *m_sortKey;
}

std::shared_ptr<const InstanceKey> StartupItem::keptInstanceKey() const {
    // A shortcut's key follows the catalogue, not the file.
    if (!m_instanceKey || !m_stamp || m_instanceKey->type != m_type || m_type == StartupItemType::shortcut)
        return nullptr;
    return m_instanceKey;
}

const IconRef& StartupItem::icon() const {
    if (!m_icon)
        m_icon = iconForItem(std::const_pointer_cast<StartupItem>(shared_from_this()));
    return *m_icon;
}

void StartupItem::renewIcon() {
    m_icon.reset();
    if (m_type == StartupItemType::link)
        m_icon = iconForItem(shared_from_this());
    notify(&StartupItem::iconChanged);
}

StartupManager* StartupItem::manager() const {
    return m_manager.data();
}

ItemHost* ItemState::host() const {
    return m_item.manager();
}

QString StartupItem::computedPath() const {
    if (m_url.isLocalFile())
        return m_filePath.string();
    return m_url.path();
}

QString StartupItem::urlText() const {
    return m_url.toString(QUrl::FullyEncoded);
}

const QString& StartupItem::path() const {
    if (!m_path)
        m_path = computedPath();
    return *m_path;
}

const QString& StartupItem::ext() const {
    if (!m_ext)
        m_ext = itemExtension(m_filePath);
    return *m_ext;
}

const QString& StartupItem::id() const {
    if (!m_id)
        m_id = path() + QLatin1Char('-') + caseName(m_type);
    return *m_id;
}

void StartupItem::refreshDerivedValues() {
    const auto self = shared_from_this();
    m_siteURL.reset();
    m_utType.reset();
    m_bundleIdentifier.reset();
    m_appName.reset();
    if (m_type == StartupItemType::shortcut)
        ItemState(*this).setShortcut(shortcutForFile(m_url));
    else if (m_shortcut)
        ItemState(*this).setShortcut(std::nullopt);
    renewIcon();
}

const std::optional<QString>& StartupItem::bundleIdentifier() const {
    static const std::optional<QString> unknown;
    if (!m_bundleIdentifier) {
        std::optional<QString> identifier;
        if (m_app)
            identifier = m_app->bundleIdentifier();
        if (!identifier && !m_filePath.isEmpty()) {
            // Not kept: a workspace installed later tells.
            const auto workspace =
                platform::installed<platform::Workspace>("to read an item's bundle identifier");
            if (!workspace)
                return unknown;
            identifier = workspace->bundleIdentifier(m_filePath);
        }
        m_bundleIdentifier = std::move(identifier);
    }
    return *m_bundleIdentifier;
}

const std::optional<QString>& StartupItem::appName() const {
    static const std::optional<QString> none;
    // Read and kept only while the item is an application: a rescan may change its type.
    if (m_type != StartupItemType::app)
        return none;
    if (!m_appName) {
        // Not kept without a workspace: one installed later tells.
        const auto workspace = platform::installed<platform::Workspace>("to read an application item's name");
        if (!workspace)
            return none;
        std::optional<QString> name;
        if (const auto entryName = workspace->applicationName(resolvedItemTarget(m_filePath));
            entryName && !entryName->trimmed().isEmpty())
            name = entryName;
        m_appName = std::move(name);
    }
    return *m_appName;
}

const std::optional<QUrl>& StartupItem::siteURL() const {
    if (!m_siteURL)
        m_siteURL = readSiteURL(m_filePath, m_type, ext());
    return *m_siteURL;
}

const std::optional<QString>& StartupItem::utType() const {
    if (!m_utType)
        m_utType = readContentType(m_filePath, m_type, ext());
    return *m_utType;
}

bool StartupItem::supportsKeepAlive() const {
    return dawnbox::supportsKeepAlive(m_type);
}

bool StartupItem::isWebLink() const {
    if (m_type != StartupItemType::link)
        return false;
    const auto& url = siteURL();
    return url && url->scheme().startsWith(QLatin1String("http"));
}

bool StartupItem::isRunning() const {
    if (m_status != ExecutionStatus::running)
        return false;
    if (m_app)
        return !m_app->isTerminated();
    if (holdsLiveProcess())
        return true;
    return adoptedPid().has_value();
}

bool StartupItem::holdsLiveProcess() const {
    return m_process && m_process->isRunning();
}

bool StartupItem::hasLiveRun() const {
    if (!isRunning())
        return false;
    if (m_app || holdsLiveProcess())
        return true;
    return adoptedPid() && m_adoptedProcess && !m_adoptedProcess->hasEnded();
}

std::optional<pid_t> StartupItem::adoptedPid() const {
    if (m_pid && m_process && m_process->pid() == *m_pid && !m_process->isRunning())
        return std::nullopt;
    return m_pid;
}

QString StartupItem::description() const {
    return m_name + QStringLiteral(" - ") + displayName(m_type) + QStringLiteral(" - ") +
           displayName(m_status);
}

// Commands, carried out by the item's parts.

void StartupItem::start() {
    m_launcher.start();
}

bool StartupItem::spawnUnderWay() const {
    return m_launcher.spawnUnderWay();
}

void StartupItem::stop(std::function<void(bool)> completion, std::shared_ptr<forgekit::AsyncTask> task) {
    m_keepAlive.stop(std::move(completion), std::move(task));
}

void StartupItem::restart(std::function<void(bool)> completion) {
    m_keepAlive.restart(std::move(completion));
}

void StartupItem::forceQuit() {
    m_keepAlive.forceQuit();
}

std::optional<QString> StartupItem::trash() {
    return m_trash.trash();
}

std::optional<QString> StartupItem::putBack() {
    return m_trash.putBack();
}

forgekit::WorkItemPtr StartupItem::fetchProcessInfoInBackground() {
    return m_tracker.fetchProcessInfoInBackground();
}

void StartupItem::adoptLaunchedApp(const platform::RunningApplicationPtr& application) {
    m_tracker.adoptLaunchedApp(application);
}

void StartupItem::markAppTerminated() {
    m_tracker.markAppTerminated();
}

std::optional<QString> StartupItem::stdoutText() const {
    return m_tracker.stdoutText();
}

std::optional<QString> StartupItem::stderrText() const {
    return m_tracker.stderrText();
}

// The state, written by the engine's parts alone.

void ItemState::setFolder(std::optional<FolderComponents> folder) {
    m_item.m_folder = std::move(folder);
    m_item.notify(&StartupItem::folderChanged);
}

void ItemState::setStdoutFilePath(std::optional<FilePath> path) {
    m_item.m_stdoutFilePath = std::move(path);
    m_item.notify(&StartupItem::stdoutFilePathChanged);
}

void ItemState::setStderrFilePath(std::optional<FilePath> path) {
    m_item.m_stderrFilePath = std::move(path);
    m_item.notify(&StartupItem::stderrFilePathChanged);
}

void ItemState::setOutputNotCaptured(std::optional<QString> reason) {
    m_item.m_outputNotCaptured = std::move(reason);
    m_item.notify(&StartupItem::outputNotCapturedChanged);
}

void ItemState::setLaunchFailure(std::optional<QString> reason) {
    m_item.m_launchFailure = std::move(reason);
    m_item.notify(&StartupItem::launchFailureChanged);
}

void ItemState::setKeepAliveGaveUp(bool gaveUp) {
    m_item.m_keepAliveGaveUp = gaveUp;
    m_item.notify(&StartupItem::keepAliveGaveUpChanged);
}

void ItemState::setDidNotEnd(bool didNotEnd) {
    m_item.m_didNotEnd = didNotEnd;
    m_item.notify(&StartupItem::didNotEndChanged);
}

void ItemState::setName(const QString& name) {
    // The same text keeps the bytes it was read from.
    if (m_item.m_fileName.string() != name)
        m_item.m_fileName = FilePath::Component(name);
    if (m_item.m_name != name)
        m_item.m_sortKey.reset();
    m_item.m_name = name;
    m_item.notify(&StartupItem::nameChanged);
}

void ItemState::setType(StartupItemType type) {
    m_item.m_type = type;
    m_item.notify(&StartupItem::typeChanged);
}

void ItemState::setExitCode(std::optional<std::int32_t> exitCode) {
    m_item.m_exitCode = exitCode;
    m_item.notify(&StartupItem::exitCodeChanged);
}

void ItemState::setStartTime(std::optional<forgekit::PreciseDate> time) {
    m_item.m_startTime = std::move(time);
    m_item.notify(&StartupItem::startTimeChanged);
}

void ItemState::setEndTime(std::optional<forgekit::PreciseDate> time) {
    m_item.m_endTime = std::move(time);
    m_item.notify(&StartupItem::endTimeChanged);
}

void ItemState::setIsTrashed(bool trashed) {
    m_item.m_isTrashed = trashed;
    m_item.notify(&StartupItem::isTrashedChanged);
}

void ItemState::setShortcut(std::optional<Shortcut> shortcut) {
    m_item.m_shortcut = std::move(shortcut);
    m_item.notify(&StartupItem::shortcutChanged);
}

void ItemState::setIsTerminating(bool terminating) {
    m_item.m_isTerminating = terminating;
    m_item.notify(&StartupItem::isTerminatingChanged);
    // Another stop or restart: what the last one found no longer stands.
    if (terminating && m_item.m_didNotEnd)
        setDidNotEnd(false);
}

void ItemState::setIcon(IconRef icon) {
    m_item.m_icon = std::move(icon);
    m_item.notify(&StartupItem::iconChanged);
}

void ItemState::setPid(std::optional<pid_t> pid) {
    platform::ProcessHandlePtr held;
    if (pid) {
        if (const auto table = platform::installed<platform::ProcessTable>("to hold an item's process"))
            held = table->hold(*pid, std::nullopt);
    }
    holdAdoptedProcess(std::move(held), pid);
}

void ItemState::holdAdoptedProcess(platform::ProcessHandlePtr process, std::optional<pid_t> pid) {
    m_item.m_adoptedProcess = std::move(process);
    m_item.m_pid = pid;
    m_item.notify(&StartupItem::pidChanged);
}

void ItemState::setLaunching(bool launching) {
    m_item.m_launching = launching;
    m_item.notify(&StartupItem::launchingChanged);
    // A start begins: keep-alive's give-up was about the runs before it.
    if (launching && m_item.m_keepAliveGaveUp)
        setKeepAliveGaveUp(false);
}

void ItemState::setUrl(const QUrl& url) {
    m_item.m_url = url;
    m_item.m_filePath = itemPath(url).value_or(FilePath());
    m_item.m_path = m_item.computedPath();
    m_item.m_ext = itemExtension(m_item.m_filePath);
    m_item.m_id = *m_item.m_path + QLatin1Char('-') + caseName(m_item.m_type);
    m_item.notify(&StartupItem::urlChanged);
}

void ItemState::setStatus(ExecutionStatus status) {
    // Keep-alive may drop the item from the manager's lists, and with them its last owner.
    const auto self = m_item.weak_from_this().lock();
    const ExecutionStatus previous = m_item.m_status;
    m_item.m_status = status;
    // An item found running is no longer given up; a run that has ended, however, no longer did not end.
    if (status == ExecutionStatus::running && m_item.m_keepAliveGaveUp)
        setKeepAliveGaveUp(false);
    if (status != ExecutionStatus::running && m_item.m_didNotEnd)
        setDidNotEnd(false);
    m_item.notify(&StartupItem::statusChanged);
    m_item.m_keepAlive.handleStatusChange(previous);
}

void ItemState::setProcess(std::shared_ptr<forgekit::Process> process) {
    const auto self = m_item.weak_from_this().lock();
    m_item.m_process = std::move(process);
    m_item.notify(&StartupItem::processChanged);
    setStdoutFilePath(m_item.m_process ? m_item.m_process->stdoutFilePath() : std::nullopt);
    setStderrFilePath(m_item.m_process ? m_item.m_process->stderrFilePath() : std::nullopt);
}

void ItemState::setTerminationTimestamps(std::vector<std::int64_t> timestamps) {
    m_item.m_terminationTimestamps = std::move(timestamps);
    m_item.notify(&StartupItem::terminationTimestampsChanged);
}

void ItemState::setApp(platform::RunningApplicationPtr app) {
    m_item.m_app = std::move(app);
    m_item.notify(&StartupItem::appChanged);
}

void ItemState::setAppTerminatedObserver(forgekit::Subscription observer) {
    m_item.m_appTerminatedObserver = std::move(observer);
}

void ItemState::setManager(StartupManager* manager) {
    m_item.m_manager = manager;
}

void ItemState::setStamp(std::optional<ItemStamp> stamp) {
    if (stamp != m_item.m_stamp)
        m_item.m_instanceKey.reset();
    m_item.m_stamp = std::move(stamp);
}

void ItemState::keepInstanceKey(std::shared_ptr<const InstanceKey> key, const ItemStamp& stamp) {
    // One stamp serves the item and its key: the key goes when the stamp changes (`setStamp`).
    if (m_item.m_stamp == stamp)
        m_item.m_instanceKey = std::move(key);
}

void ItemState::setFileIdentity(std::optional<forgekit::FileIdentity> identity) {
    m_item.m_fileIdentity = identity;
}

ItemState::Run ItemState::handOverRun() {
    m_item.m_appTerminatedObserver.cancel();
    return {std::exchange(m_item.m_process, nullptr),
            std::exchange(m_item.m_app, nullptr),
            std::exchange(m_item.m_adoptedProcess, nullptr),
            m_item.m_pid,
            m_item.m_stdoutFilePath,
            m_item.m_stderrFilePath,
            std::exchange(m_item.m_outputNotCaptured, std::nullopt),
            m_item.m_startTime,
            m_item.m_terminationTimestamps};
}

} // namespace dawnbox
