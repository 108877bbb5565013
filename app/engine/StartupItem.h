#pragma once

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/ExpiringValue.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/ItemKeepAlive.h"
#include "app/engine/ItemLauncher.h"
#include "app/engine/ItemTrash.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/RunTracker.h"
#include "app/engine/Shortcut.h"
#include "app/engine/StartupItemType.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace forgekit {
class AsyncTask;
} // namespace forgekit

namespace dawnbox {

class StartupManager;
class ProcessLookup;
struct InstanceKey;
struct ProcessOutputFiles;

/// What a scan read of an item's entry: the entry itself (lstat(2)) and, for a symbolic link, the file it
/// leads to (stat(2); none for a link that leads nowhere). Two equal stamps of a settled entry are of an
/// entry whose type, and whatever is derived from its content, are the same.
struct ItemStamp {
    EntryStamp entry;
    std::optional<EntryStamp> target;

    bool operator==(const ItemStamp&) const = default;
};

/// The order of item names: by their lower-cased, canonically composed text, compared scalar by scalar
/// without regard to the locale. Two names with equal keys are unordered.
QByteArray nameSortKey(const QString& name);
/// True when `a` comes before `b` in the order of item names.
bool nameLess(const QString& a, const QString& b);

/// One file of the item folder: what it is (type, name, sub-folder, icon and the values read from it) and
/// the run state that launching, process tracking, keep-alive and stopping write into it.
///
/// Always owned through `std::shared_ptr` (see `create`); work that outlives a call holds it weakly. Lives
/// on the main thread, where every property is written and where it is destroyed, whichever thread lets go
/// of it last. Each assignment to a property signals the property's own change and then `changed`, also
/// when the value is unchanged; `adoptedProcess` and `appTerminatedObserver` are plain values and signal
/// nothing.
class StartupItem : public QObject, public std::enable_shared_from_this<StartupItem> {
    Q_OBJECT

public:
    using StartupItemType = dawnbox::StartupItemType;
    using ExecutionStatus = dawnbox::ExecutionStatus;
    /// A sub-folder of the item folder as its path components.
    using FolderComponents = std::vector<forgekit::FilePath::Component>;

    /// Builds the item for the file at `url` (a file URL, see `itemURL`) in the sub-folder `folder` (none:
    /// the item folder itself): its name is the file name, its type is detected from the file, a shortcut
    /// item reads its shortcut and the icon is chosen by type. With `fetchProcessInfo`, a background lookup
    /// for a running instance follows, holding the item weakly. Main thread.
    static std::shared_ptr<StartupItem> create(const QUrl& url,
                                               std::optional<FolderComponents> folder = std::nullopt,
                                               bool fetchProcessInfo = false);
    /// `create` for the entry at `path` (whose URL is `url`) that a scan found, with the type the scan
    /// detected from it.
    static std::shared_ptr<StartupItem> createScanned(const forgekit::FilePath& path, QUrl url,
                                                      std::optional<FolderComponents> folder,
                                                      StartupItemType type);
    ~StartupItem() override;

    // Observable properties.

    const std::optional<FolderComponents>& folder() const { return m_folder; }
    void setFolder(std::optional<FolderComponents> folder);
    /// The file that receives the item's standard output.
    const std::optional<forgekit::FilePath>& stdoutFilePath() const { return m_stdoutFilePath; }
    void setStdoutFilePath(std::optional<forgekit::FilePath> path);
    /// The file that receives the item's standard error.
    const std::optional<forgekit::FilePath>& stderrFilePath() const { return m_stderrFilePath; }
    void setStderrFilePath(std::optional<forgekit::FilePath> path);
    /// Why the output of the item's current or last launch is not captured (no place could hold it, so it
    /// went to the null device); none when it is, and for a run the item did not launch itself.
    const std::optional<QString>& outputNotCaptured() const { return m_outputNotCaptured; }
    void setOutputNotCaptured(std::optional<QString> reason);
    /// Why the item's last run failed to begin or was not begun again: a process that did not start ("Cannot
    /// start …: Too many open files …"), an application or a link that did not open, keep-alive that gave
    /// up. None once the item starts again, and while nothing failed.
    const std::optional<QString>& launchFailure() const { return m_launchFailure; }
    void setLaunchFailure(std::optional<QString> reason);
    /// Keep-alive gave up on the item (its crash-loop guard stopped restarting it), whatever its last run
    /// ended with; `launchFailure` says why. False again as soon as a start begins or the item is found
    /// running.
    bool keepAliveGaveUp() const { return m_keepAliveGaveUp; }
    void setKeepAliveGaveUp(bool gaveUp);
    /// A stop asked the item's run to end and it did not end in time: it is still running, and only a
    /// force quit ends it now. False again with the next assignment of a status other than running (the
    /// run ended, however) and when another stop or restart begins.
    bool didNotEnd() const { return m_didNotEnd; }
    void setDidNotEnd(bool didNotEnd);
    /// The file name, extension included.
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    /// `name` as the bytes of the file's name (a name that is no UTF-8 text keeps them).
    const forgekit::FilePath::Component& fileName() const { return m_fileName; }
    StartupItemType type() const { return m_type; }
    void setType(StartupItemType type);
    /// The termination status of the last process run.
    std::optional<std::int32_t> exitCode() const { return m_exitCode; }
    void setExitCode(std::optional<std::int32_t> exitCode);
    /// When the current or last run started, to the nanosecond where the clock tells.
    const std::optional<forgekit::PreciseDate>& startTime() const { return m_startTime; }
    void setStartTime(std::optional<forgekit::PreciseDate> time);
    /// When the last run ended, to the nanosecond.
    const std::optional<forgekit::PreciseDate>& endTime() const { return m_endTime; }
    void setEndTime(std::optional<forgekit::PreciseDate> time);
    /// The file was moved to the Trash.
    bool isTrashed() const { return m_isTrashed; }
    void setIsTrashed(bool trashed);
    /// The shortcut a shortcut item runs; none for every other type.
    const std::optional<Shortcut>& shortcut() const { return m_shortcut; }
    void setShortcut(std::optional<Shortcut> shortcut);
    /// A stop or restart is under way.
    bool isTerminating() const { return m_isTerminating; }
    void setIsTerminating(bool terminating);
    /// Null for none. Found when first read (main thread): a start at login that shows no window needs no
    /// icon, and a file's content type, which most icons take, is the bulk of a scan. A link's is found, and
    /// its favicon fetched, as soon as the item exists.
    const IconRef& icon() const;
    void setIcon(IconRef icon);
    /// The process id of a process found running for the item.
    std::optional<pid_t> pid() const { return m_pid; }
    /// Takes hold of the process that has `pid` now as the item's adopted process (see `adoptedProcess`);
    /// none lets go of it.
    void setPid(std::optional<pid_t> pid);
    /// True while `start` dispatches by type, while the opener of a link or other file has not answered, and
    /// while a queued start of the item's child process has not reached it.
    bool launching() const { return m_launching; }
    void setLaunching(bool launching);
    /// While true, keep-alive does nothing. Its own assignments (the expiry included) signal
    /// `ignoreKeepAliveChanged` and `changed`.
    forgekit::ExpiringBool& ignoreKeepAlive() const { return *m_ignoreKeepAlive; }
    /// The item's file. Every assignment renews `path`, `ext` and `id`.
    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url);
    /// Every assignment runs the keep-alive decision with the previous status.
    ExecutionStatus status() const { return m_status; }
    void setStatus(ExecutionStatus status);
    /// The process launched or adopted for the item. Every assignment renews the output file paths from the
    /// environment the process was given (none where a variable is missing or names nothing that exists).
    const std::shared_ptr<forgekit::Process>& process() const { return m_process; }
    void setProcess(std::shared_ptr<forgekit::Process> process);
    /// Recent ends of runs, as monotonic times in nanoseconds (`forgekit::Clock`), for the crash-loop guard.
    const std::vector<std::int64_t>& terminationTimestamps() const { return m_terminationTimestamps; }
    void setTerminationTimestamps(std::vector<std::int64_t> timestamps);

    /// The application launched or adopted for an app item. Observable, as what the item is running
    /// (`isRunning`) follows it.
    const platform::RunningApplicationPtr& app() const { return m_app; }
    void setApp(platform::RunningApplicationPtr app);

    // Plain properties.

    /// The process that `pid` stands for, held since it was adopted: it is asked whether it still runs and
    /// signalled through this alone, so a process that later gets the same pid is never taken for it. Null
    /// without a pid, or when the process was gone before it could be held. Set together with `pid`.
    const platform::ProcessHandlePtr& adoptedProcess() const { return m_adoptedProcess; }
    /// The observation of `app`'s end, held while `app` is set.
    forgekit::Subscription& appTerminatedObserver() { return m_appTerminatedObserver; }
    void setAppTerminatedObserver(forgekit::Subscription observer);
    /// The identity of the item's directory entry (the entry itself, links not followed) when the folder was
    /// last scanned.
    const std::optional<forgekit::FileIdentity>& fileIdentity() const { return m_fileIdentity; }
    void setFileIdentity(std::optional<forgekit::FileIdentity> identity) { m_fileIdentity = identity; }
    /// The entry as it was when a scan last read the item's type and values from it, when it had settled; a
    /// scan that finds it so again keeps them without reading the file (the type of a link is read again all
    /// the same).
    const std::optional<ItemStamp>& stamp() const { return m_stamp; }
    /// A stamp that differs from the item's drops its kept key.
    void setStamp(std::optional<ItemStamp> stamp);
    /// The key that the lookup of a running instance made from the entry at `stamp`; null unless the item's
    /// own `stamp` has been that one since (and the type is the key's), so that a scan that finds the entry
    /// unchanged reads none of its file again.
    std::shared_ptr<const InstanceKey> keptInstanceKey() const;
    /// Keeps `key` when `stamp` is the item's own stamp now; else keeps nothing.
    void keepInstanceKey(std::shared_ptr<const InstanceKey> key, const ItemStamp& stamp);
    /// The manager whose lists the item was last put in (its items or its recently deleted); none for an
    /// item that no manager holds. Trash, put back and keep-alive change that manager's lists, and a launch
    /// hands on its login shell's environment.
    StartupManager* manager() const;
    void setManager(StartupManager* manager);

    /// Reads again, when next asked, what the item derives from its file (`bundleIdentifier`, `appName`,
    /// `siteURL`, `utType`), and sets a shortcut item's `shortcut` and every item's `icon` anew: a scan found
    /// the file changed. Main thread.
    void refreshDerivedValues();

    // Values computed on first read and kept (a none included) until `refreshDerivedValues`; only an
    // assignment of `url` renews `path`, `ext` and `id`.

    /// The URL's path.
    const QString& path() const;
    /// The path's extension without the dot; empty when there is none.
    const QString& ext() const;
    /// `path`, "-" and the case name of the type at the time of the first read: the identity.
    const QString& id() const;
    /// The identifier of the application (`app`'s, when it reports one) or else of the desktop entry at the
    /// item's path; none for anything else. The first answer stays, also when `app` is set later.
    const std::optional<QString>& bundleIdentifier() const;
    /// What the desktop calls an application item: the Name of its desktop entry (the file at the end of
    /// the item's links) in the locale of the messages, as the desktop's menus show it. None for an item of
    /// another type and for an entry that cannot be read or has no Name. Not part of the order or identity,
    /// which go by the file's `name`.
    const std::optional<QString>& appName() const;
    /// The URL a link item opens.
    const std::optional<QUrl>& siteURL() const;
    /// The MIME type of the file; for an extensionless script that of the interpreter its "#!" line names.
    const std::optional<QString>& utType() const;

    /// The path of `url` as the kernel sees it (the bytes of a name that is no UTF-8 text kept).
    const forgekit::FilePath& filePath() const { return m_filePath; }

    // Derived values.

    /// Applications, scripts and binaries can be kept alive; links, shortcuts and other files cannot.
    bool supportsKeepAlive() const;
    /// A link whose URL's scheme begins with "http" (case-sensitive).
    bool isWebLink() const;
    /// Running, and still so: the application not terminated, else the launched process running, else an
    /// adopted pid known.
    bool isRunning() const;
    /// The child process launched for the item runs.
    bool holdsLiveProcess() const;
    /// Running, and what runs is alive now: the application not terminated, the launched child not ended,
    /// or the adopted process still there.
    bool hasLiveRun() const;
    /// `pid` where it stands for the item's run: none when it is only the id of the item's own launched
    /// child that has ended (a later process may reuse it). A launched child that has ended gives way to a
    /// process adopted since.
    std::optional<pid_t> adoptedPid() const;
    /// "name - Type - Status".
    QString description() const;

    /// Equal when the URLs are equal.
    bool operator==(const StartupItem& other) const { return m_url == other.m_url; }
    /// By `nameLess` of the names.
    bool operator<(const StartupItem& other) const { return nameLess(m_name, other.m_name); }
    /// `nameSortKey` of the name, made once per name. Main thread.
    const QByteArray& sortKey() const;

    // Launching (ItemLauncher). Main thread.

    /// Launches the item by its type, unless it runs or a stop or restart is under way.
    void start() { m_launcher.start(); }
    /// The same as a launch of its manager does it: a child process is started off the main loop by the
    /// manager's launch thread, in the order of these calls, and the item stays `launching` until it has
    /// (without a manager, within the call as `start` does).
    void startQueued();
    /// The same for a keep-alive restart: on one of the manager's restart threads, beside the launch and
    /// the other restarts.
    void startQueuedForKeepAlive();
    /// The start of the item's child process was queued or is under way and has not reached the item yet.
    bool spawnUnderWay() const { return m_launcher.spawnUnderWay(); }
    /// Drops the queued start of the item's child process when it has not begun. True when it was dropped.
    bool dropQueuedSpawn() { return m_launcher.dropQueuedSpawn(); }
    /// Opens an application item through the workspace, hidden when `hideAppOnLaunch` says so.
    void launchApp() { m_launcher.launchApp(); }
    /// Starts a script, binary or shortcut item as a child process with captured output.
    void launchProcess() { m_launcher.launchProcess(); }
    /// Opens a link item's target (its own file when it has none) with the default handler.
    void openLink() { m_launcher.openLink(); }
    /// Opens any other file with its default application.
    void openOther() { m_launcher.openOther(); }
    /// Records the outcome of opening the application: `application` or `error` as the workspace reported.
    void handleAppLaunch(const platform::RunningApplicationPtr& application,
                         const std::optional<platform::WorkspaceError>& error) {
        m_launcher.handleAppLaunch(application, error);
    }
    /// Records the end of a launched process.
    void handleProcessTermination(const std::shared_ptr<forgekit::Process>& process) {
        m_launcher.handleProcessTermination(process);
    }
    /// Records how opening `url` went, as the opener answered the open numbered `serial` (`error` none:
    /// succeeded; else failed, with the reason logged).
    void handleOpenResult(std::uint64_t serial, const QUrl& url,
                          const std::optional<platform::WorkspaceError>& error) {
        m_launcher.handleOpenResult(serial, url, error);
    }

    // Process tracking and adoption (RunTracker).

    /// Looks for a running instance of the item file at `url` of type `type` and adopts it on the main
    /// thread. Runs on a background thread; reads nothing of the item but `shortcut`. An application is
    /// found by its bundle identifier; a script, binary or shortcut by an exact match of its path (or its
    /// shortcut) in a process's arguments, in one reading of the process table (see ProcessLookup.h).
    void fetchProcessInfo(const QUrl& url, StartupItemType type) { m_tracker.fetchProcessInfo(url, type); }
    /// The same with the item's `key` and a `lookup` that the lookups of one scan share. Background thread.
    void fetchProcessInfo(const InstanceKey& key, ProcessLookup& lookup) {
        m_tracker.fetchProcessInfo(key, lookup);
    }
    /// Runs `fetchProcessInfo` for the current `url` and `type` on a background thread. The work holds the
    /// item weakly: an item that is gone by the time it begins is looked up no more. Main thread.
    forgekit::WorkItemPtr fetchProcessInfoInBackground() { return m_tracker.fetchProcessInfoInBackground(); }
    /// Takes `application` as the item's running instance. Main thread.
    void adoptRunningApp(const platform::RunningApplicationPtr& application) {
        m_tracker.adoptRunningApp(application);
    }
    /// Takes the process that has `pid` now as the item's running instance, with its output files and start
    /// time. Main thread.
    void adoptProcess(pid_t pid) { m_tracker.adoptProcess(pid); }
    /// The same with the process held already and its output files and start read (on a background thread).
    void adoptProcess(const platform::ProcessHandlePtr& process, const ProcessOutputFiles& outputFiles,
                      const std::optional<forgekit::PreciseDate>& started) {
        m_tracker.adoptProcess(process, outputFiles, started);
    }
    /// Stores `application` in `app` and watches it until it ends (replacing an earlier observation).
    void observeApp(const platform::RunningApplicationPtr& application) { m_tracker.observeApp(application); }
    /// The application has ended: status terminated with an end time (unless terminated already), `app`
    /// and its observation dropped. Main thread.
    void markAppTerminated() { m_tracker.markAppTerminated(); }
    /// Takes over the live run of `previous`, an item whose file this item's file is under a new name: its
    /// process (with the handling of its end) or pid or application, output files, start time and keep-alive
    /// history; `previous` keeps nothing that could report on the run. Main thread.
    void takeOverRun(StartupItem& previous) { m_tracker.takeOverRun(previous); }
    /// Takes over the start of the child of `previous` that has not reached it (see
    /// `ItemLauncher::takeOverSpawn`).
    void takeOverSpawn(StartupItem& previous) { m_launcher.takeOverSpawn(previous.m_launcher); }
    /// The whole captured standard output; none without a file or when it cannot be read.
    std::optional<QString> stdoutText() const { return m_tracker.stdoutText(); }
    /// The whole captured standard error; none without a file or when it cannot be read.
    std::optional<QString> stderrText() const { return m_tracker.stderrText(); }

    // Keep-alive, stop and restart (ItemKeepAlive). Main thread.

    /// Records the end of a run for the crash-loop guard, drops the item when its file is gone, and
    /// schedules a start 3 seconds later when keep-alive is on for it.
    void restartWithCrashLoopGuard() { m_keepAlive.restartWithCrashLoopGuard(); }
    /// Asks the item to end and waits for it without blocking the main loop. `completion` (when given) gets
    /// true once the item has ended and is terminated; false when a stop or restart was under way already
    /// or the item did not end in time. Cancelling `task` cuts the current wait short.
    void stop(std::function<void(bool)> completion = {},
              std::shared_ptr<forgekit::AsyncTask> task = nullptr) {
        m_keepAlive.stop(std::move(completion), std::move(task));
    }
    /// Ends the item (forcing it when it does not end in time) and starts it again. `completion` gets true
    /// when it was started again; false when a stop or restart was under way or it would not end.
    void restart(std::function<void(bool)> completion = {}) { m_keepAlive.restart(std::move(completion)); }
    /// Ends the item at once (SIGKILL, or the application's forced end) and marks it terminated.
    void forceQuit() { m_keepAlive.forceQuit(); }

    // Trash and put back (ItemTrash). Main thread.

    /// Moves the item's file to the Trash and the item from the manager's items to the recently deleted.
    /// None when it did; else why the file stays where it is (also logged).
    std::optional<QString> trash() { return m_trash.trash(); }
    /// Moves a trashed item's file back to the top of the item folder and the item back to the manager's
    /// items. None when it did (or the item is not trashed); else why the file stays in the Trash (also
    /// logged).
    std::optional<QString> putBack() { return m_trash.putBack(); }

    // Icons (ItemIcons.cpp).
    /// Forgets the icon, to be found again when next read (a link's at once), and says so.
    void renewIcon();

    /// The icon of the item's content type, or of the executable type when it has none.
    static IconRef scriptIcon(const StartupItem& item);
    /// A link's icon for `url`: a cached one or that of the default application at once; for a web page
    /// none, while its favicon is fetched and applied later.
    static std::optional<IconRef> linkIcon(const std::shared_ptr<StartupItem>& item,
                                           const std::optional<QUrl>& url);
    /// Caches the favicon fetched for `url` and shows it on the item when the item still exists and still
    /// leads there. Main thread.
    static void applyFavicon(const std::weak_ptr<StartupItem>& item, const QUrl& url, const QImage& image);

signals:
    void folderChanged();
    void stdoutFilePathChanged();
    void stderrFilePathChanged();
    void outputNotCapturedChanged();
    void launchFailureChanged();
    void keepAliveGaveUpChanged();
    void didNotEndChanged();
    void nameChanged();
    void typeChanged();
    void exitCodeChanged();
    void startTimeChanged();
    void endTimeChanged();
    void isTrashedChanged();
    void shortcutChanged();
    void isTerminatingChanged();
    void iconChanged();
    void pidChanged();
    void launchingChanged();
    void ignoreKeepAliveChanged();
    void urlChanged();
    void statusChanged();
    void processChanged();
    void terminationTimestampsChanged();
    void appChanged();
    /// After every property's own signal.
    void changed();

private:
    friend class ItemLauncher;
    friend class RunTracker;
    friend class ItemKeepAlive;
    friend class ItemTrash;

    StartupItem(const QUrl& url, std::optional<FolderComponents> folder, std::optional<StartupItemType> type);
    StartupItem(const QUrl& url, forgekit::FilePath path, std::optional<FolderComponents> folder,
                std::optional<StartupItemType> type);

    /// Emits `signal`, then `changed`.
    void notify(void (StartupItem::*signal)());

    /// Sets `adoptedProcess` and `pid` together (`process` may be null: a pid whose process is gone).
    void holdAdoptedProcess(platform::ProcessHandlePtr process, std::optional<pid_t> pid);

    QString computedPath() const;
    /// The URL as log messages show it: fully percent-encoded.
    QString urlText() const;

    std::optional<FolderComponents> m_folder;
    std::optional<forgekit::FilePath> m_stdoutFilePath;
    std::optional<forgekit::FilePath> m_stderrFilePath;
    std::optional<QString> m_outputNotCaptured;
    std::optional<QString> m_launchFailure;
    bool m_keepAliveGaveUp = false;
    bool m_didNotEnd = false;
    QString m_name;
    forgekit::FilePath::Component m_fileName;
    StartupItemType m_type = StartupItemType::other;
    std::optional<std::int32_t> m_exitCode;
    std::optional<forgekit::PreciseDate> m_startTime;
    std::optional<forgekit::PreciseDate> m_endTime;
    bool m_isTrashed = false;
    std::optional<Shortcut> m_shortcut;
    bool m_isTerminating = false;
    mutable std::optional<IconRef> m_icon;
    std::optional<pid_t> m_pid;
    platform::ProcessHandlePtr m_adoptedProcess;
    bool m_launching = false;
    std::shared_ptr<forgekit::ExpiringBool> m_ignoreKeepAlive;
    QUrl m_url;
    forgekit::FilePath m_filePath;
    ExecutionStatus m_status = ExecutionStatus::notStarted;
    std::shared_ptr<forgekit::Process> m_process;
    platform::RunningApplicationPtr m_app;
    forgekit::Subscription m_appTerminatedObserver;
    QPointer<StartupManager> m_manager;
    std::optional<forgekit::FileIdentity> m_fileIdentity;
    std::optional<ItemStamp> m_stamp;
    // Made from the entry at `m_stamp`: dropped when that changes.
    std::shared_ptr<const InstanceKey> m_instanceKey;
    mutable std::optional<QByteArray> m_sortKey;
    std::vector<std::int64_t> m_terminationTimestamps;
    // The collaborators, one job each.
    ItemLauncher m_launcher{*this};
    RunTracker m_tracker{*this};
    ItemKeepAlive m_keepAlive{*this};
    ItemTrash m_trash{*this};

    mutable std::optional<std::optional<QUrl>> m_siteURL;
    mutable std::optional<std::optional<QString>> m_utType;
    mutable std::optional<std::optional<QString>> m_bundleIdentifier;
    mutable std::optional<std::optional<QString>> m_appName;
    mutable std::optional<QString> m_path;
    mutable std::optional<QString> m_ext;
    mutable std::optional<QString> m_id;

    // Declared last so that it is cancelled before anything it reports on is destroyed.
    forgekit::Subscription m_ignoreKeepAliveObservation;
};

using StartupItemPtr = std::shared_ptr<StartupItem>;

} // namespace dawnbox
