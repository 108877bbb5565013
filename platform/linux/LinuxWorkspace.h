#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/FileViewer.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/UrlOpener.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class LinuxRunningApplication;
class LinuxRunningApplicationsMonitor;

/// The workspace on Linux. Applications are desktop entries, and their bundle identifier is the desktop-file
/// ID. An application process is found by the launch variables that name its entry (GIO_LAUNCHED_DESKTOP_FILE
/// with GIO_LAUNCHED_DESKTOP_FILE_PID equal to its own pid, as set by us and by GIO-based launchers), or, for
/// the entries this workspace has been asked about, by running the entry's program with the Exec line's
/// arguments (the oldest of a tree of such processes only). Only the user's own processes are considered.
///
/// Must be owned by a std::shared_ptr: background work holds it.
class LinuxWorkspace final : public Workspace, public std::enable_shared_from_this<LinuxWorkspace> {
public:
    /// URLs, files and folders open through `urlOpener`; the file manager is asked on `fileManagerBus`.
    explicit LinuxWorkspace(UrlOpener urlOpener = UrlOpener(), FileViewer::BusProvider fileManagerBus = {});
    ~LinuxWorkspace() override;

    void openApplication(const forgekit::FilePath& path, const OpenConfiguration& configuration,
                         OpenCompletion completion) override;
    RunningApplicationList runningApplications(const QString& bundleIdentifier) override;
    RunningApplicationList runningApplications() override;
    RunningApplicationPtr runningApplication(pid_t pid) override;
    std::optional<QString> bundleIdentifier(const forgekit::FilePath& path) override;
    std::optional<forgekit::FilePath> defaultApplicationFor(const QUrl& url) override;
    std::optional<QString> applicationName(const forgekit::FilePath& path) override;
    std::optional<QString> applicationIcon(const forgekit::FilePath& path) override;
    std::optional<forgekit::FilePath> defaultApplicationForContentType(const QString& mimeType) override;
    /// The entries of `installedApplications()` (InstalledApplications.h).
    std::vector<InstalledApplication> installedApplications() override;
    bool open(const QUrl& url) override;
    bool openFile(const forgekit::FilePath& path) override;
    bool open(const std::vector<QUrl>& urls, const QUrl& application) override;
    /// Opens on a background thread.
    void openReporting(const QUrl& url, OpenResultCompletion completion) override;
    /// Opens on a background thread.
    void openReporting(const std::vector<QUrl>& urls, const QUrl& application,
                       OpenResultCompletion completion) override;
    /// Asks the file manager on a background thread.
    void activateFileViewerSelecting(const std::vector<QUrl>& urls, OpenResultCompletion completion) override;
    RunningApplicationsMonitor& runningApplicationsMonitor() override;

    /// A look of the running-applications watch, on any thread (one at a time). A first look (`full`, and
    /// any look after a new entry was learnt) reads every process; later ones read only the processes
    /// started since the look before (the newest process id that /proc/loadavg tells, and the ids up to it),
    /// and those that were too young at their first look to have shown their program. A process is never
    /// read again otherwise: the applications found are held through pidfds, which tell their ends. What is
    /// kept between looks is those applications and the young processes.
    RunningApplicationList watchApplications(bool full);
    /// Whether a look of the watch (not a full one) may find anything new: a process started since its last
    /// look, a young process, an entry learnt. One read of /proc/loadavg; never waits for a look under way
    /// (true then).
    bool watchMayFindNews();

    /// How long after its start the watch reads a process again at its looks, for it may still replace the
    /// program it was forked with (`defaultYoungMilliseconds` unless a test says otherwise).
    static constexpr int defaultYoungMilliseconds = 3000;
    void setYoungMillisecondsForTesting(int milliseconds) { m_youngMilliseconds = milliseconds; }

    /// How long an application's launch watches its first moments (`RunningApplication::earlyEndMilliseconds`
    /// unless a test says otherwise).
    void setEarlyEndMillisecondsForTesting(int milliseconds) { m_earlyEndMilliseconds = milliseconds; }

private:
    /// Opens each of `urls` with `application` (see `open`), on the calling thread; with `awaitVerdict` the
    /// fallback opener's answer is awaited. The first failure.
    std::optional<WorkspaceError> openAll(const std::vector<QUrl>& urls, const QUrl& application,
                                          bool awaitVerdict);
    /// What `openApplication` does, on the calling thread: the application, or the error.
    std::pair<RunningApplicationPtr, std::optional<WorkspaceError>> launch(const forgekit::FilePath& path);

    /// An application process as a scan finds it.
    struct Found {
        pid_t pid = 0;
        pid_t parent = 0;
        quint64 startTicks = 0;
        QString bundleIdentifier;
        bool byExecutable = false;
    };
    /// How to recognise a known entry's processes by their program.
    struct ProgramMatcher {
        QString bundleIdentifier;
        std::string executable;
        std::vector<QByteArray> arguments;
    };

    /// What a process's files told, kept for as long as it runs the same program: a process is read once, and
    /// later looks read only its stat file.
    struct ProcessFacts {
        ProcessStat stat;
        /// The user's own process, and no thread of the kernel: the others are never read.
        bool readable = false;
        /// The entry named by the process's launch variables (when it is the process launched).
        std::optional<forgekit::FilePath> launchedEntry;
        std::optional<forgekit::FilePath> executable;
        /// Read when first compared.
        std::optional<std::vector<QByteArray>> arguments;
        /// False when the process replaced its program while it was read: nothing here is trusted, and the
        /// next look reads it again.
        bool settled = true;
    };

    void learn(const QString& bundleIdentifier, const forgekit::FilePath& entryPath);
    /// The matchers of the known entries, made again when an entry is learnt and every so often (an entry's
    /// program may change).
    std::vector<ProgramMatcher> matchers(const std::optional<QString>& onlyIdentifier);
    /// The facts of `pid`, from `m_facts` while it runs the same program, else read now and kept. Call with
    /// `m_factsMutex` held. None when the process has ended.
    ProcessFacts* factsLocked(pid_t pid);
    static std::optional<Found> classify(pid_t pid, ProcessFacts& facts,
                                         const std::vector<ProgramMatcher>& matchers);
    std::vector<Found> scan(const std::optional<QString>& onlyIdentifier);
    /// The one object for the process; none when it has ended (unless `evenIfEnded`). A new one takes
    /// `watch`, the watch of its launch here.
    std::shared_ptr<LinuxRunningApplication>
    application(pid_t pid, std::optional<quint64> startTicks, const QString& bundleIdentifier,
                bool evenIfEnded, std::shared_ptr<DetachedLaunch::EarlyEndWatch> watch = nullptr);
    RunningApplicationList applications(const std::vector<Found>& found);

    /// The facts of the process `pid` whose stat file read `stat`, read now. `confirm`: the stat file is read
    /// again, to tell whether the process replaced its program meanwhile (`ProcessFacts::settled`).
    static ProcessFacts readFacts(pid_t pid, const ProcessStat& stat, bool confirm = true);
    /// What the watch makes of one process now: an application, none, or none for now (`young`: the
    /// process may still replace its program).
    struct Examined {
        std::optional<Found> found;
        bool young = false;
        /// What its stat file told; none when the process has gone (or is not the one `known` names).
        std::optional<ProcessStat> stat;
    };
    /// `mayBeThread`: the id was not listed, and may be a thread's. `known`: what the stat file told at an
    /// earlier look: a process that still runs the same program is not read again.
    Examined examine(pid_t pid, const std::vector<ProgramMatcher>& matchers, bool mayBeThread,
                     const ProcessStat* known = nullptr);
    /// The applications that `found` names, less those within a tree of the same entry's program.
    void takeFound(std::vector<Found> found, const std::vector<ProgramMatcher>& matchers);

    /// What the running-applications watch keeps between its looks.
    struct Watch {
        /// The newest process id as of the last look; none before a full look.
        std::optional<pid_t> newestProcess;
        /// `m_knownVersion` as of the last full look.
        std::uint64_t knownVersion = 0;
        /// Processes of the user that were young at their last look, with what their stat file told then.
        std::vector<std::pair<pid_t, ProcessStat>> young;
        /// The applications found and not ended.
        std::vector<std::shared_ptr<LinuxRunningApplication>> applications;
    };
    std::mutex m_watchMutex;
    Watch m_watch;

    UrlOpener m_urlOpener;
    FileViewer m_fileViewer;

    mutable std::mutex m_knownMutex;
    /// The entries asked about, by bundle identifier.
    std::map<QString, forgekit::FilePath> m_knownEntries;
    /// Counts the changes of `m_knownEntries`.
    std::uint64_t m_knownVersion = 0;
    /// The matchers of `m_knownEntries` as of `m_matchersVersion`, made at `m_matchersMade`.
    std::vector<ProgramMatcher> m_matchers;
    std::optional<std::uint64_t> m_matchersVersion;
    std::chrono::steady_clock::time_point m_matchersMade;

    std::mutex m_factsMutex;
    std::map<pid_t, ProcessFacts> m_facts;
    /// The facts of the last process passed over (another user's, or a thread of the kernel).
    ProcessFacts m_passedOver;

    std::mutex m_registryMutex;
    std::map<pid_t, std::weak_ptr<LinuxRunningApplication>> m_registry;

    /// One launch of an entry at a time, so that two opens of one application start it once; launches of
    /// different entries do not wait for each other. Each entry's lock lives while a launch holds it.
    std::mutex m_launchesMutex;
    std::map<QString, std::weak_ptr<std::mutex>> m_launches;
    std::shared_ptr<std::mutex> launchLock(const QString& key);

    LinuxRunningApplicationsMonitor* m_monitor = nullptr;
    std::atomic<int> m_earlyEndMilliseconds{RunningApplication::earlyEndMilliseconds};
    std::atomic<int> m_youngMilliseconds{defaultYoungMilliseconds};
};

} // namespace platform
