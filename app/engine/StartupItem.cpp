#include "app/engine/StartupItem.h"

#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/Dispatch.h"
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

std::optional<FilePath> acceptedOutputPath(const std::optional<FilePath>& path) {
    if (!path)
        return std::nullopt;
    return forgekit::existingFilePath(path->string());
}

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

void StartupItem::setFolder(std::optional<FolderComponents> folder) {
    m_folder = std::move(folder);
    notify(&StartupItem::folderChanged);
}

void StartupItem::setStdoutFilePath(std::optional<FilePath> path) {
    m_stdoutFilePath = std::move(path);
    notify(&StartupItem::stdoutFilePathChanged);
}

void StartupItem::setStderrFilePath(std::optional<FilePath> path) {
    m_stderrFilePath = std::move(path);
    notify(&StartupItem::stderrFilePathChanged);
}

void StartupItem::setOutputNotCaptured(std::optional<QString> reason) {
    m_outputNotCaptured = std::move(reason);
    notify(&StartupItem::outputNotCapturedChanged);
}

void StartupItem::setLaunchFailure(std::optional<QString> reason) {
    m_launchFailure = std::move(reason);
    notify(&StartupItem::launchFailureChanged);
}

void StartupItem::setKeepAliveGaveUp(bool gaveUp) {
    m_keepAliveGaveUp = gaveUp;
    notify(&StartupItem::keepAliveGaveUpChanged);
}

void StartupItem::setDidNotEnd(bool didNotEnd) {
    m_didNotEnd = didNotEnd;
    notify(&StartupItem::didNotEndChanged);
}

void StartupItem::setName(const QString& name) {
    // The same text keeps the bytes it was read from.
    if (m_fileName.string() != name)
        m_fileName = FilePath::Component(name);
    if (m_name != name)
        m_sortKey.reset();
    m_name = name;
    notify(&StartupItem::nameChanged);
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

void StartupItem::keepInstanceKey(std::shared_ptr<const InstanceKey> key, const ItemStamp& stamp) {
    // One stamp serves the item and its key: the key goes when the stamp changes (`setStamp`).
    if (m_stamp == stamp)
        m_instanceKey = std::move(key);
}

void StartupItem::setStamp(std::optional<ItemStamp> stamp) {
    if (stamp != m_stamp)
        m_instanceKey.reset();
    m_stamp = std::move(stamp);
}

void StartupItem::setType(StartupItemType type) {
    m_type = type;
    notify(&StartupItem::typeChanged);
}

void StartupItem::setExitCode(std::optional<std::int32_t> exitCode) {
    m_exitCode = exitCode;
    notify(&StartupItem::exitCodeChanged);
}

void StartupItem::setStartTime(std::optional<forgekit::PreciseDate> time) {
    m_startTime = std::move(time);
    notify(&StartupItem::startTimeChanged);
}

void StartupItem::setEndTime(std::optional<forgekit::PreciseDate> time) {
    m_endTime = std::move(time);
    notify(&StartupItem::endTimeChanged);
}

void StartupItem::setIsTrashed(bool trashed) {
    m_isTrashed = trashed;
    notify(&StartupItem::isTrashedChanged);
}

void StartupItem::setShortcut(std::optional<Shortcut> shortcut) {
    m_shortcut = std::move(shortcut);
    notify(&StartupItem::shortcutChanged);
}

void StartupItem::setIsTerminating(bool terminating) {
    m_isTerminating = terminating;
    notify(&StartupItem::isTerminatingChanged);
    // Another stop or restart: what the last one found no longer stands.
    if (terminating && m_didNotEnd)
        setDidNotEnd(false);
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

void StartupItem::setIcon(IconRef icon) {
    m_icon = std::move(icon);
    notify(&StartupItem::iconChanged);
}

void StartupItem::setPid(std::optional<pid_t> pid) {
    platform::ProcessHandlePtr held;
    if (pid) {
        if (const auto table = platform::installed<platform::ProcessTable>("to hold an item's process"))
            held = table->hold(*pid, std::nullopt);
    }
    holdAdoptedProcess(std::move(held), pid);
}

void StartupItem::holdAdoptedProcess(platform::ProcessHandlePtr process, std::optional<pid_t> pid) {
    m_adoptedProcess = std::move(process);
    m_pid = pid;
    notify(&StartupItem::pidChanged);
}

void StartupItem::setLaunching(bool launching) {
    m_launching = launching;
    notify(&StartupItem::launchingChanged);
    // A start begins: keep-alive's give-up was about the runs before it.
    if (launching && m_keepAliveGaveUp)
        setKeepAliveGaveUp(false);
}

void StartupItem::setUrl(const QUrl& url) {
    m_url = url;
    m_filePath = itemPath(url).value_or(FilePath());
    m_path = computedPath();
    m_ext = itemExtension(m_filePath);
    m_id = *m_path + QLatin1Char('-') + caseName(m_type);
    notify(&StartupItem::urlChanged);
}

void StartupItem::setStatus(ExecutionStatus status) {
    // Keep-alive may drop the item from the manager's lists, and with them its last owner.
    const auto self = weak_from_this().lock();
    const ExecutionStatus previous = m_status;
    m_status = status;
    // An item found running is no longer given up; a run that has ended, however, no longer did not end.
    if (status == ExecutionStatus::running && m_keepAliveGaveUp)
        setKeepAliveGaveUp(false);
    if (status != ExecutionStatus::running && m_didNotEnd)
        setDidNotEnd(false);
    notify(&StartupItem::statusChanged);
    m_keepAlive.handleStatusChange(previous);
}

void StartupItem::setProcess(std::shared_ptr<forgekit::Process> process) {
    const auto self = weak_from_this().lock();
    m_process = std::move(process);
    notify(&StartupItem::processChanged);
    setStdoutFilePath(m_process ? acceptedOutputPath(m_process->stdoutFilePath()) : std::nullopt);
    setStderrFilePath(m_process ? acceptedOutputPath(m_process->stderrFilePath()) : std::nullopt);
}

void StartupItem::setTerminationTimestamps(std::vector<std::int64_t> timestamps) {
    m_terminationTimestamps = std::move(timestamps);
    notify(&StartupItem::terminationTimestampsChanged);
}

void StartupItem::setApp(platform::RunningApplicationPtr app) {
    m_app = std::move(app);
    notify(&StartupItem::appChanged);
}

void StartupItem::setAppTerminatedObserver(forgekit::Subscription observer) {
    m_appTerminatedObserver = std::move(observer);
}

StartupManager* StartupItem::manager() const {
    return m_manager.data();
}

void StartupItem::setManager(StartupManager* manager) {
    m_manager = manager;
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
        setShortcut(shortcutForFile(m_url));
    else if (m_shortcut)
        setShortcut(std::nullopt);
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

} // namespace dawnbox
