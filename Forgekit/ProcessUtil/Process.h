#pragma once

#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace forgekit {

/// A child's environment as names and values.
using ProcessEnvironment = std::map<QString, QString>;

/// Where a child's standard output or standard error goes.
struct ProcessOutput {
    enum class Kind { inherited, nullDevice, descriptor };
    Kind kind = Kind::inherited;
    int fd = -1;

    static ProcessOutput inherited() { return {}; }
    static ProcessOutput nullDevice() { return {Kind::nullDevice, -1}; }
    /// What the open descriptor `fd` refers to (a file opened for writing; never one of the three standard
    /// descriptors); the child gets a copy, and `fd` stays the caller's to close once the launch has
    /// returned.
    static ProcessOutput descriptor(int fd) { return {Kind::descriptor, fd}; }
};

/// Whether a child leads a process group of its own.
enum class ProcessGroup {
    /// It joins this program's group, as a child does by default.
    inherited,
    /// It leads a new group, which the processes it starts join unless they leave it on purpose (`setsid`,
    /// a daemon that detaches). Signals sent to the child reach the whole group. Its standard input is the
    /// null device: outside the terminal's foreground group, a child that read this program's terminal
    /// would be stopped instead.
    own,
    /// It leads a new session (and a group of its own in it) without a controlling terminal, as a program
    /// started from a desktop's launcher: a hang-up of this program's terminal does not reach it, and it
    /// outlives this program. Its standard input is the null device.
    session,
};

/// How a child is started beyond its program, arguments and environment.
struct ProcessStartOptions {
    ProcessOutput standardOutput = ProcessOutput::inherited();
    ProcessOutput standardError = ProcessOutput::inherited();
    ProcessGroup group = ProcessGroup::inherited;
    /// Where the child starts; this program's current folder when none. A folder that cannot be entered
    /// fails the start (errno tells why).
    std::optional<FilePath> workingDirectory;
    /// What the program sees as its first argument; its path when none.
    std::optional<std::string> firstArgument;
    /// A variable that the child's environment gets with the child's own process id as its value, set as
    /// the child starts (an entry of that name in the environment given is replaced).
    std::optional<std::string> ownProcessIdVariable;
    /// See `startWithArgumentBytes`.
    std::optional<std::uint64_t> ignoredSignals;
};

/// How a child that has ended ended, as a shell tells it: its exit code, or 128 and the number of the signal
/// that ended it. The one reader of wait statuses.
int shellStatus(const siginfo_t& info);

/// A child process that this program started.
///
/// The child is watched through a pidfd by one waiter thread shared by all children; while it runs, the
/// object holds that one descriptor and nothing else. The waiter reaps only the children started here (never
/// any other process of this program) and keeps the object alive until its child has been reaped, so the
/// child is never left a zombie. Nothing here ever signals the child on its own: dropping every reference
/// leaves it running. A child that leads a group of its own (`ProcessGroup::own`) keeps its pidfd after its
/// end while members of its group are left, so that the group can still be signalled.
class Process : public std::enable_shared_from_this<Process> {
public:
    /// Called once, on a background thread, after the child has ended and been reaped.
    using TerminationHandler = std::function<void(const std::shared_ptr<Process>&)>;

    /// Starts `executable` with `arguments` (the executable's path is passed as the first argument). The path
    /// is used as given: it is never looked up in PATH, and a relative path is relative to the current
    /// folder. `environment` holds the child's entries ("NAME=value") exactly as the child gets them. The
    /// child inherits the current folder and, unless it leads a group of its own, standard input; of this
    /// program's descriptors it gets its standard input, output and error alone (also none opened without
    /// close-on-exec), and a start costs the same however many descriptors the program holds. Its signal
    /// mask is cleared and every signal has its default action. Returns none when the child could not be
    /// started (nothing is left running then).
    static std::shared_ptr<Process> launch(const FilePath& executable, const QStringList& arguments,
                                           std::vector<std::string> environment,
                                           const ProcessOutput& standardOutput = ProcessOutput::inherited(),
                                           const ProcessOutput& standardError = ProcessOutput::inherited(),
                                           ProcessGroup group = ProcessGroup::inherited);
    /// The same with the arguments as the bytes the child gets (a path that is no UTF-8 text stays intact).
    /// On failure errno tells why.
    static std::shared_ptr<Process>
    launchWithArgumentBytes(const FilePath& executable, std::vector<std::string> arguments,
                            std::vector<std::string> environment,
                            const ProcessOutput& standardOutput = ProcessOutput::inherited(),
                            const ProcessOutput& standardError = ProcessOutput::inherited(),
                            ProcessGroup group = ProcessGroup::inherited);

    /// A start under way: its child may not have run its program yet (see `startWithArgumentBytes`).
    class Starting {
    public:
        virtual ~Starting() = default;
        /// True once `finish` would return at once. Never blocks.
        virtual bool settled() const = 0;
        /// Waits until the child runs its program, or has failed to; then as `launchWithArgumentBytes`
        /// (the same process or none, with errno, at every call). A start dropped unfinished is finished
        /// as it goes.
        virtual std::shared_ptr<Process> finish() = 0;
    };
    /// `launchWithArgumentBytes`, but returning as soon as the child exists, without waiting for it to run
    /// its program, where the system allows (else the start is done within the call): starts made one after
    /// the other make their children in that order, and none waits for the one before to get a processor.
    /// The outcome comes with `Starting::finish`; the descriptors of `standardOutput` and `standardError`
    /// may be closed once this returns.
    /// With `ignoredSignals` (see `ignoredSignals()`), the signals this program ignores are taken as given
    /// rather than read for this start: starts that follow one another within a moment share one reading.
    static std::unique_ptr<Starting>
    startWithArgumentBytes(const FilePath& executable, std::vector<std::string> arguments,
                           std::vector<std::string> environment,
                           const ProcessOutput& standardOutput = ProcessOutput::inherited(),
                           const ProcessOutput& standardError = ProcessOutput::inherited(),
                           ProcessGroup group = ProcessGroup::inherited,
                           std::optional<std::uint64_t> ignoredSignals = std::nullopt);
    /// The same with every option of `ProcessStartOptions`; `arguments` follow the first argument.
    static std::unique_ptr<Starting> startWithOptions(const FilePath& executable,
                                                      std::vector<std::string> arguments,
                                                      std::vector<std::string> environment,
                                                      const ProcessStartOptions& options);
    /// The signals this program ignores now, as a mask (bit N-1 for signal N; every bit where the kernel
    /// does not tell): a child inherits what is ignored, so a start sets those back to the default.
    static std::uint64_t ignoredSignals();

    /// Arguments given as text, as the bytes a child gets (UTF-8).
    static std::vector<std::string> argumentBytes(const QStringList& arguments);

    /// This program's own environment entries, byte for byte, as children get them (`programEnvironment`).
    static std::vector<std::string> currentEnvironmentEntries();
    /// The entries for an environment given as names and values (names that cannot be represented, being
    /// empty or holding "=", are left out).
    static std::vector<std::string> environmentEntries(const ProcessEnvironment& environment);

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return m_pid; }
    /// When the child started, in clock ticks since boot (see `processStartTicks`): with the pid it names
    /// this child and no later process. None only when it could not be read.
    std::optional<quint64> startTicks() const { return m_startTicks; }
    /// True until the child has ended and been reaped.
    bool isRunning() const;
    /// The child was started as the leader of a process group of its own (its id is the child's pid).
    bool leadsGroup() const { return m_leadsGroup; }
    /// The exit code of a child that exited; for a child ended by a signal, the signal's number (15 after a
    /// SIGTERM). 0 while the child runs.
    int terminationStatus() const;
    /// How the child ended (see `forgekit::shellStatus`); none while it runs.
    std::optional<int> shellStatus() const;

    /// Asks the child (and its group, where it leads one) to end (SIGTERM).
    void terminate();
    /// Sends `signal` to the child while it runs (never to a later process that reuses the pid). Returns
    /// whether the signal was sent. For a child that leads a group of its own, to every process of that
    /// group: until the child is reaped its pid, the group's id, can go to no other process; once it has
    /// been reaped, only through its pidfd, which names that very group (see `PidFd::sendSignalToGroup`),
    /// and only while members of the group are left. Processes that left the group are never reached.
    bool sendSignal(int signal);

    /// Blocks until the child has ended.
    void waitUntilExit();
    /// Blocks at most `seconds` (monotonic time). Returns true when the child has ended.
    bool waitUntilExit(double seconds);

    /// The children started here whose end has not yet been handed to their termination handlers: those that
    /// run, and those whose end the waiter is taking in. A program (a test) that finds none knows that the
    /// handlers of every child that ended are queued or done.
    static std::vector<std::shared_ptr<Process>> watchedChildren();

    /// Installs the handler for the child's end, replacing an earlier one. A handler installed after the
    /// child has ended runs at once, on a background thread.
    void setTerminationHandler(TerminationHandler handler);

    const FilePath& executablePath() const { return m_executable; }
    /// The arguments as text (bytes that are no UTF-8 text replaced).
    QStringList arguments() const;
    /// The arguments as the child got them.
    const std::vector<std::string>& argumentBytes() const { return m_arguments; }
    /// The environment the child was given.
    const std::vector<std::string>& environmentEntries() const { return m_environment; }
    ProcessEnvironment environment() const;
    /// The value of `name` in the environment the child was given (the first entry of that name).
    std::optional<QByteArray> environmentValue(const QByteArray& name) const;

    /// The file that receives the child's standard output: the one the launch that captures it made (see
    /// `holdOutputFiles`), else the one `__dawnbox_stdout` names in the environment the child was given when
    /// something exists there (see `outputFileIn`).
    std::optional<FilePath> stdoutFilePath() const;
    /// The same for the standard error and `__dawnbox_stderr`.
    std::optional<FilePath> stderrFilePath() const;
    /// Records the files that the launch made for the child's output, as it hands the process on; read from
    /// then on without another look at the environment or the file system.
    void holdOutputFiles(FilePath stdoutPath, FilePath stderrPath);
    /// The output file that environment entries ("NAME=value", as bytes) name in `variable`: the value of the
    /// variable's first entry (`variableValueIn`), kept when something exists there. The one reader of the
    /// output variables, for a child and for a process found running alike.
    static std::optional<FilePath> outputFileIn(const std::vector<QByteArray>& entries, const char* variable);
    /// The whole content of the output file, or none when the variable is missing or the file cannot be read.
    std::optional<QByteArray> capturedOutputText() const;
    /// The same for the error file.
    std::optional<QByteArray> capturedErrorText() const;

    static constexpr const char* stdoutVariable = "__dawnbox_stdout";
    static constexpr const char* stderrVariable = "__dawnbox_stderr";

private:
    struct Token {};

public:
    Process(Token, pid_t pid, PidFd pidfd, std::optional<quint64> startTicks, bool leadsGroup,
            FilePath executable, std::vector<std::string> arguments, std::vector<std::string> environment);

private:
    friend class ChildWaiter;
    friend class StartingChild;
    /// Called by the waiter once the pidfd reports the end.
    void reap();
    /// Runs `handler` (when set) with this process on the global background pool.
    void runHandler(TerminationHandler handler);

    const pid_t m_pid;
    const std::optional<quint64> m_startTicks;
    const bool m_leadsGroup;
    const FilePath m_executable;
    const std::vector<std::string> m_arguments;
    const std::vector<std::string> m_environment;
    /// Set once by the launch that made the files, before anyone else holds the process.
    std::optional<FilePath> m_stdoutPath;
    std::optional<FilePath> m_stderrPath;

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    /// Closed once the child has been reaped, unless it leads a group that still has members.
    PidFd m_pidfd;
    bool m_running = true;
    int m_status = 0;
    /// Set with `m_status` once reaped: see `forgekit::shellStatus`.
    std::optional<int> m_shellStatus;
    TerminationHandler m_handler;
};

using ProcessPtr = std::shared_ptr<Process>;

} // namespace forgekit
