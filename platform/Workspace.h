#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/Observable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

/// How an application is to be opened.
struct OpenConfiguration {
    /// Bring the application to the front.
    bool activates = true;
    /// Open it without showing its windows.
    bool hides = false;

    /// How the application is to show, in words for the log: "shown in front" (the default), "hidden",
    /// "shown behind", or "shown in front, then hidden".
    QString description() const;
};

/// Why an application could not be opened.
struct WorkspaceError {
    enum class Kind {
        /// No desktop entry at the path (or it could not be read as one).
        entryNotFound,
        /// The entry is no application (its Type is not "Application").
        notAnApplication,
        /// The entry has no Exec line, or one that cannot be run.
        noExec,
        /// The program could not be started.
        launchFailed,
        /// Nothing on this computer opens the URL or file.
        noHandler,
        /// The URL or file could not be opened: it is none that can be, the file is missing, or what was to
        /// open it failed.
        openFailed,
        /// Not started: someone other than the user and root could have placed or changed what would run (the
        /// entry's program, its interpreter, a folder on the way); the message says what and why.
        refused,
    };
    Kind kind = Kind::launchFailed;
    /// The C library's error number of a failed start; 0 otherwise.
    int errorNumber = 0;
    QString message;

    QString description() const { return message; }
};

/// An application process: one launched from a desktop entry (by us or anyone else) or one whose executable
/// is that of a known entry. The same object stands for the same process for as long as anybody holds it.
/// Always owned through `std::shared_ptr`; it lives on the main thread wherever it was made.
class RunningApplication : public QObject, public std::enable_shared_from_this<RunningApplication> {
    Q_OBJECT

public:
    RunningApplication();

    virtual pid_t pid() const = 0;
    /// The desktop-file ID of the entry the application was launched from.
    virtual std::optional<QString> bundleIdentifier() const = 0;
    /// When the process started; none when that is not known.
    virtual std::optional<QDateTime> launchDate() const = 0;
    /// True once the process has ended (for one launched here, once `earlyExitStatus` is known as well).
    virtual bool isTerminated() const = 0;
    /// How long after its launch the end of an application launched here counts as its launch's outcome.
    static constexpr int earlyEndMilliseconds = 3000;
    /// The exit status (the exit code, or 128 and the number of the signal that ended it) of an application
    /// that this program launched and that ended within `earlyEndMilliseconds` of its launch, as measured
    /// where it was launched. None while it runs, when it ended later, and when it was not launched here.
    virtual std::optional<int> earlyExitStatus() const { return std::nullopt; }
    /// Calls `observer` on the main thread with the current value of `isTerminated` (within the call when
    /// made there), then once more with true on `terminated` (an application that has ended already is
    /// reported only once). Delivery stops when the subscription is dropped.
    [[nodiscard]] forgekit::Subscription observeTerminated(std::function<void(bool)> observer);

    /// Minimises the application's windows (on X11; elsewhere nothing happens and `hideLimit` says why).
    /// Returns whether a window of the application was asked to minimise: false without an X display, and
    /// while the application has no window.
    virtual bool hide() = 0;
    /// Why the last `hide` found no window to hide, when the reason is the session or the application and
    /// waiting would not help (no X server; under Wayland, no X11 window of the application); none when the
    /// last request found a window or none was made.
    virtual std::optional<QString> hideLimit() const { return std::nullopt; }
    /// Asks the application to quit (SIGTERM). Returns whether the request was sent; never reaches another
    /// process that reuses the pid.
    virtual bool terminate() = 0;
    /// Ends the application at once (SIGKILL). Returns whether the signal was sent.
    virtual bool forceTerminate() = 0;

    /// "<bundle identifier> (pid <pid>)", or "(pid <pid>)" without an identifier.
    virtual QString description() const;

signals:
    /// The process has ended. Sent on the thread that learns of the end: the main thread, for the Linux
    /// applications, once.
    void terminated();

protected:
    /// Called on the main thread before an observation reads the current state.
    virtual void prepareObservation() {}
};

/// An application installed for the user, as the pickers of applications offer it.
struct InstalledApplication {
    /// The desktop-file ID.
    QString id;
    /// Its desktop entry.
    forgekit::FilePath path;
    /// The name it is shown by, in the messages locale; may be empty.
    QString name;
    /// What kind of application it is ("Web Browser"), when it says.
    std::optional<QString> genericName;
    /// Its icon: a theme icon name or an absolute path, when it names one.
    std::optional<QString> icon;

    bool operator==(const InstalledApplication&) const = default;
};

using RunningApplicationPtr = std::shared_ptr<RunningApplication>;
using RunningApplicationList = std::vector<RunningApplicationPtr>;

/// Reports which applications started and which ended, as differences, never as whole lists. Lives on the
/// main thread and reports there.
///
/// It watches only while it is wanted: each hold that `want()` gives keeps it watching, and without one it
/// looks for nothing new and costs nothing (the applications already in its list still report their ends).
/// The first look of each watch sets the starting point: what runs by then is not reported as started.
class RunningApplicationsMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RunningApplicationsMonitor() override;

    /// The running applications as last reported.
    virtual RunningApplicationList applications() const = 0;

    /// Keeps the monitor watching while the hold lives. Main thread.
    [[nodiscard]] forgekit::Subscription want();
    /// Whether any hold lives.
    bool isWanted() const { return m_holds > 0; }
    /// Whether a window of this program shows: while none does, the monitor may look less often. Main thread.
    virtual void setWindowShown(bool shown) { Q_UNUSED(shown); }

protected:
    /// Called when the first hold is taken (true) and when the last one goes (false). Main thread.
    virtual void wantedChanged(bool wanted) { Q_UNUSED(wanted); }

signals:
    /// `old`: the applications that left the list since the last report; `now`: those that joined it.
    void changed(const platform::RunningApplicationList& old, const platform::RunningApplicationList& now);
    /// An application of the list ended.
    void didTerminate(const platform::RunningApplicationPtr& application);

private:
    int m_holds = 0;
    /// Tells the holds whether the monitor is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Applications, running applications and default handlers. Unless said otherwise, every operation may be
/// called on any thread.
class Workspace {
public:
    using OpenCompletion = std::function<void(const RunningApplicationPtr& application,
                                              const std::optional<WorkspaceError>& error)>;

    virtual ~Workspace() = default;

    /// Opens the application of the desktop entry at `path` (or a symbolic link to one). An instance that
    /// runs already is given instead of a second one. `completion` is called once, on a background thread,
    /// with the application or with the error.
    virtual void openApplication(const forgekit::FilePath& path, const OpenConfiguration& configuration,
                                 OpenCompletion completion) = 0;

    /// The running applications whose bundle identifier is `bundleIdentifier`, oldest first.
    virtual RunningApplicationList runningApplications(const QString& bundleIdentifier) = 0;
    /// Every running application, oldest first.
    virtual RunningApplicationList runningApplications() = 0;
    /// The running application with the process id `pid`; none when that process is no application.
    virtual RunningApplicationPtr runningApplication(pid_t pid) = 0;

    /// The bundle identifier of the application at `path`: the desktop-file ID of the entry that `path`
    /// (symbolic links resolved) names. None when no desktop entry file is there.
    virtual std::optional<QString> bundleIdentifier(const forgekit::FilePath& path) = 0;
    /// The desktop entry of the default application for `url`: for a file URL the one for the file's MIME
    /// type, else the one for the URL's scheme.
    virtual std::optional<forgekit::FilePath> defaultApplicationFor(const QUrl& url) = 0;

    /// The name the application at `path` (symbolic links followed) is shown by: its entry's Name in the
    /// messages locale. None when no application is there or it has no name.
    virtual std::optional<QString> applicationName(const forgekit::FilePath& path) = 0;
    /// The icon of the application at `path`: a theme icon name or an absolute path. None when no
    /// application is there or it names no icon.
    virtual std::optional<QString> applicationIcon(const forgekit::FilePath& path) = 0;
    /// The desktop entry of the default application for files of the content type `mimeType`.
    virtual std::optional<forgekit::FilePath> defaultApplicationForContentType(const QString& mimeType) = 0;
    /// The applications installed for the user, as a menu lists them (those hidden from menus left out),
    /// sorted by name as the user's locale orders text, then by ID. Reads them afresh on every call.
    virtual std::vector<InstalledApplication> installedApplications() = 0;

    /// Called once with none when the URL or file was handed over, else with why not.
    using OpenResultCompletion = std::function<void(const std::optional<WorkspaceError>& error)>;

    /// Opens `url` with its default handler (a file URL as the file). Returns whether it was handed over.
    virtual bool open(const QUrl& url) = 0;
    /// Opens the file at `path` with its default application. Returns whether it was handed over.
    virtual bool openFile(const forgekit::FilePath& path) = 0;

    /// Opens each of `urls` with the application of the desktop entry that the file URL `application` names
    /// (a symbolic link to one is followed), each URL as one argument of its own. An empty `application`
    /// stands for each URL's default handler; so does an entry that cannot be used (missing, no
    /// application, no usable Exec line), after one fault entry that names the cause. Returns whether every
    /// URL was handed over.
    virtual bool open(const std::vector<QUrl>& urls, const QUrl& application) = 0;
    /// `open(url)` without blocking the caller, telling how it went: where an opener program decides
    /// (xdg-open when no default handler is known), its answer is awaited. `completion` is called once, on a
    /// background thread.
    virtual void openReporting(const QUrl& url, OpenResultCompletion completion) = 0;
    /// `open(urls, application)` the same way; the error, when there is one, is the first URL's that failed.
    virtual void openReporting(const std::vector<QUrl>& urls, const QUrl& application,
                               OpenResultCompletion completion) = 0;
    /// Shows the items at the file URLs `urls` selected in the file manager (other URLs are skipped), or,
    /// where no file manager takes them, opens their folders. Returns at once; `completion` (when given) is
    /// called once, on a background thread, with none when they were shown, else with why nothing could
    /// show them.
    virtual void activateFileViewerSelecting(const std::vector<QUrl>& urls,
                                             OpenResultCompletion completion) = 0;

    /// The monitor of running applications, started on first use. Main thread only.
    virtual RunningApplicationsMonitor& runningApplicationsMonitor() = 0;

    /// The workspace installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<Workspace> shared();
    /// Installs `workspace` (nullptr: none).
    static void setShared(std::shared_ptr<Workspace> workspace);
};

} // namespace platform
