#pragma once

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/ExpiringValue.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/WorkItem.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/Shortcut.h"
#include "app/engine/StartupItemType.h"

#include <QByteArray>
#include <QObject>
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
struct FileIdentity;
class Process;
} // namespace forgekit

namespace platform {
class ProcessHandle;
class RunningApplication;
} // namespace platform

namespace dawnbox {

class StartupManager;
class ItemState;
struct InstanceKey;
struct ItemStamp;

/// The order of item names: by their lower-cased, canonically composed text, compared scalar by scalar
/// without regard to the locale. Two names with equal keys are unordered.
QByteArray nameSortKey(const QString& name);
/// True when `a` comes before `b` in the order of item names.
bool nameLess(const QString& a, const QString& b);

/// One file of the item folder: what it is (type, name, sub-folder, icon and the values read from it) and
/// the run state that launching, process tracking, keep-alive and stopping write into it.
///
/// Its public surface is reading (the properties, each with its change signal, which views observe) and
/// commands (start, stop, restart, trash, ...). Its fields and the parts that carry out its commands sit
/// behind it (`StartupItemFields.h`), and its state is changed only through `ItemState` (`ItemState.h`); both
/// headers are the engine's own.
///
/// Always owned through `std::shared_ptr` (see `create`); work that outlives a call holds it weakly. Lives
/// on the main thread, where every property is written and where it is destroyed, whichever thread lets go
/// of it last.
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

    const std::optional<FolderComponents>& folder() const;
    /// The file that receives the item's standard output.
    const std::optional<forgekit::FilePath>& stdoutFilePath() const;
    /// The file that receives the item's standard error.
    const std::optional<forgekit::FilePath>& stderrFilePath() const;
    /// Why the output of the item's current or last launch is not captured (no place could hold it, so it
    /// went to the null device); none when it is, and for a run the item did not launch itself.
    const std::optional<QString>& outputNotCaptured() const;
    /// Why the item's last run failed to begin or was not begun again: a process that did not start ("Cannot
    /// start …: Too many open files …"), an application or a link that did not open, keep-alive that gave
    /// up. None once the item starts again, and while nothing failed.
    const std::optional<QString>& launchFailure() const;
    /// Keep-alive gave up on the item (its crash-loop guard stopped restarting it), whatever its last run
    /// ended with; `launchFailure` says why. False again as soon as a start begins or the item is found
    /// running.
    bool keepAliveGaveUp() const;
    /// A stop asked the item's run to end and it did not end in time: it is still running, and only a
    /// force quit ends it now. False again with the next assignment of a status other than running (the
    /// run ended, however) and when another stop or restart begins.
    bool didNotEnd() const;
    /// The file name, extension included.
    const QString& name() const;
    /// `name` as the bytes of the file's name (a name that is no UTF-8 text keeps them).
    const forgekit::FilePath::Component& fileName() const;
    StartupItemType type() const;
    /// The termination status of the last process run.
    std::optional<std::int32_t> exitCode() const;
    /// When the current or last run started, to the nanosecond where the clock tells.
    const std::optional<forgekit::PreciseDate>& startTime() const;
    /// When the last run ended, to the nanosecond.
    const std::optional<forgekit::PreciseDate>& endTime() const;
    /// The file was moved to the Trash.
    bool isTrashed() const;
    /// The shortcut a shortcut item runs; none for every other type.
    const std::optional<Shortcut>& shortcut() const;
    /// A stop or restart is under way.
    bool isTerminating() const;
    /// Null for none. Found when first read (main thread): a start at login that shows no window needs no
    /// icon, and a file's content type, which most icons take, is the bulk of a scan. A link's is found, and
    /// its favicon fetched, as soon as the item exists.
    const IconRef& icon() const;
    /// The process id of a process found running for the item.
    std::optional<pid_t> pid() const;
    /// True while `start` dispatches by type, while the opener of a link or other file has not answered, and
    /// while a queued start of the item's child process has not reached it.
    bool launching() const;
    /// While true, keep-alive does nothing. Its own assignments (the expiry included) signal
    /// `ignoreKeepAliveChanged` and `changed`.
    const forgekit::ExpiringBool& ignoreKeepAlive() const;
    /// The item's file. Every assignment renews `path`, `ext` and `id`.
    const QUrl& url() const;
    /// Every assignment runs the keep-alive decision with the previous status.
    ExecutionStatus status() const;
    /// The process launched or adopted for the item. Every assignment renews the output file paths with the
    /// process's own (see `forgekit::Process::stdoutFilePath`).
    const std::shared_ptr<forgekit::Process>& process() const;
    /// Recent ends of runs, as monotonic times in nanoseconds (`forgekit::Clock`), for the crash-loop guard.
    const std::vector<std::int64_t>& terminationTimestamps() const;

    /// The application launched or adopted for an app item. Observable, as what the item is running
    /// (`isRunning`) follows it.
    const std::shared_ptr<platform::RunningApplication>& app() const;

    // Plain properties.

    /// The process that `pid` stands for, held since it was adopted: it is asked whether it still runs and
    /// signalled through this alone, so a process that later gets the same pid is never taken for it. Null
    /// without a pid, or when the process was gone before it could be held. Set together with `pid`.
    const std::shared_ptr<platform::ProcessHandle>& adoptedProcess() const;
    /// The observation of `app`'s end, held while `app` is set.
    const forgekit::Subscription& appTerminatedObserver() const;
    /// The identity of the item's directory entry (the entry itself, links not followed) when the folder was
    /// last scanned.
    const std::optional<forgekit::FileIdentity>& fileIdentity() const;
    /// The entry as it was when a scan last read the item's type and values from it, when it had settled; a
    /// scan that finds it so again keeps them without reading the file (the type of a link is read again all
    /// the same).
    const std::optional<ItemStamp>& stamp() const;
    /// The key that the lookup of a running instance made from the entry at `stamp`; null unless the item's
    /// own `stamp` has been that one since (and the type is the key's), so that a scan that finds the entry
    /// unchanged reads none of its file again.
    std::shared_ptr<const InstanceKey> keptInstanceKey() const;
    /// The manager whose lists the item was last put in (its items or its recently deleted); none for an
    /// item that no manager holds. Trash, put back and keep-alive change that manager's lists, and a launch
    /// hands on its login shell's environment.
    StartupManager* manager() const;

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
    const forgekit::FilePath& filePath() const;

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
    /// The URL as log messages show it: fully percent-encoded.
    QString urlText() const;

    /// Equal when the URLs are equal.
    bool operator==(const StartupItem& other) const;
    /// By `nameLess` of the names.
    bool operator<(const StartupItem& other) const;
    /// `nameSortKey` of the name, made once per name. Main thread.
    const QByteArray& sortKey() const;

    // Commands. Main thread. What carries them out is one of the item's parts (ItemLauncher, RunTracker,
    // ItemKeepAlive, ItemTrash), which change the item's state through `ItemState` alone.

    /// Launches the item by its type, unless it runs or a stop or restart is under way: an application is
    /// opened through the workspace, a script, binary or shortcut starts as a child process with captured
    /// output, and a link or any other file is opened with its default handler.
    void start();
    /// The same as a launch of its manager does it: a child process is started off the main loop by the
    /// manager's launch thread, in the order of these calls, and the item stays `launching` until it has
    /// (without a manager, within the call as `start` does).
    void startQueued();
    /// The same for a keep-alive restart: on one of the manager's restart threads, beside the launch and
    /// the other restarts.
    void startQueuedForKeepAlive();
    /// The start of the item's child process was queued or is under way and has not reached the item yet.
    bool spawnUnderWay() const;
    /// Asks the item to end and waits for it without blocking the main loop. `completion` (when given) gets
    /// true once the item has ended and is terminated; false when a stop or restart was under way already
    /// or the item did not end in time. Cancelling `task` cuts the current wait short.
    void stop(std::function<void(bool)> completion = {}, std::shared_ptr<forgekit::AsyncTask> task = nullptr);
    /// Ends the item (forcing it when it does not end in time) and starts it again. `completion` gets true
    /// when it was started again; false when a stop or restart was under way or it would not end.
    void restart(std::function<void(bool)> completion = {});
    /// Ends the item at once (SIGKILL, or the application's forced end) and marks it terminated.
    void forceQuit();
    /// Moves the item's file to the Trash and the item from the manager's items to the recently deleted.
    /// None when it did; else why the file stays where it is (also logged).
    std::optional<QString> trash();
    /// Moves a trashed item's file back to the top of the item folder and the item back to the manager's
    /// items. None when it did (or the item is not trashed); else why the file stays in the Trash (also
    /// logged).
    std::optional<QString> putBack();
    /// Looks for a running instance of the item (its current `url` and `type`) on a background thread and
    /// adopts it on the main thread. An application is found by its bundle identifier; a script, binary or
    /// shortcut by an exact match of its path (or its shortcut) in a process's arguments, in one reading of
    /// the process table (see ProcessLookup.h). The work holds the item weakly: an item that is gone by the
    /// time it begins is looked up no more.
    forgekit::WorkItemPtr fetchProcessInfoInBackground();
    /// `application`, launched outside this program, is the item's: it is watched until it ends, and the
    /// item is running since its launch date (or terminated at once, when it has ended already).
    void adoptLaunchedApp(const std::shared_ptr<platform::RunningApplication>& application);
    /// The application has ended: status terminated with an end time (unless terminated already), `app`
    /// and its observation dropped.
    void markAppTerminated();
    /// The whole captured standard output; none without a file or when it cannot be read.
    std::optional<QString> stdoutText() const;
    /// The whole captured standard error; none without a file or when it cannot be read.
    std::optional<QString> stderrText() const;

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
    // The one door to the item's state.
    friend class ItemState;

    StartupItem(const QUrl& url, std::optional<FolderComponents> folder, std::optional<StartupItemType> type);
    StartupItem(const QUrl& url, forgekit::FilePath path, std::optional<FolderComponents> folder,
                std::optional<StartupItemType> type);

    /// Emits `signal`, then `changed`.
    void notify(void (StartupItem::*signal)());

    QString computedPath() const;

    // The item's fields and its parts, which only the engine sees (`StartupItemFields.h`).
    struct Fields;
    const std::unique_ptr<Fields> d;
};

using StartupItemPtr = std::shared_ptr<StartupItem>;

} // namespace dawnbox
