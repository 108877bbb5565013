#pragma once

#include "Forgekit/Extensions/ProgramTrust.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"
#include "platform/linux/DesktopEntry.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

/// A program started apart from this one: in a session of its own (no terminal, a group of its own), with
/// nothing of this program's state but its standard output and error, so that it outlives this program. Until
/// it ends it is this program's child, held through a pidfd by the one waiter of children
/// (`forgekit::Process`), which reaps it when it ends: no process stands between the two, and nothing is
/// left behind.
class DetachedLaunch {
public:
    /// The environment variables that name the desktop entry a program was launched from.
    static constexpr const char* desktopFileVariable = "GIO_LAUNCHED_DESKTOP_FILE";
    static constexpr const char* desktopFilePidVariable = "GIO_LAUNCHED_DESKTOP_FILE_PID";

    struct Request {
        /// The file to run: an absolute path, used as given (see `resolve`).
        forgekit::FilePath program;
        /// All arguments, the program's name as it is to see it first.
        QStringList arguments;
        /// "NAME=value" entries.
        std::vector<std::string> environment;
        /// Where the program starts; this program's current folder when none.
        std::optional<forgekit::FilePath> workingDirectory;
        /// When given, the program's environment names this entry in `desktopFileVariable` and its own
        /// process id in `desktopFilePidVariable`.
        std::optional<forgekit::FilePath> desktopFile;
        /// When given, `start` also waits up to this many milliseconds for the program to end, for a program
        /// whose exit status is its answer (an opener that reports whether it found a way to open something).
        /// A program that runs longer is left to run on its own, as any other.
        std::optional<int> awaitEndMilliseconds;
        /// While `start` waits for the end, it asks this about every `answerCheckMilliseconds`, with the
        /// program's process id and its session's (each launch has a session of its own, which the program
        /// leads: the two are the same); true ends the wait at once, the program left to run: what it runs
        /// now answers for it (an opener that has started the application it found and waits for it).
        std::function<bool(pid_t program, pid_t session)> answeredWhileRunning;
        /// When given (and no end is awaited), `start` returns as soon as the program runs, and the result's
        /// `earlyEnd` tells how it ended if it ended within this many milliseconds of its start (the
        /// monotonic clock's).
        std::optional<int> watchEarlyEndMilliseconds;
    };
    static constexpr int answerCheckMilliseconds = 200;

    /// What a program's first moments told (see `Request::watchEarlyEndMilliseconds`). The watch is over at
    /// the program's end within the span, else when the span is over. It costs a descriptor while it lives,
    /// and no process. Any thread.
    class EarlyEndWatch {
    public:
        /// Watches `program` until `deadline` (CLOCK_MONOTONIC).
        EarlyEndWatch(const std::shared_ptr<forgekit::Process>& program, const timespec& deadline);
        ~EarlyEndWatch();
        EarlyEndWatch(const EarlyEndWatch&) = delete;
        EarlyEndWatch& operator=(const EarlyEndWatch&) = delete;

        /// Whether the watch could be set up; one that could not is over at once, with nothing found.
        bool isValid() const;
        /// A descriptor that becomes readable when the watch is over (a timer that the program's end fires
        /// at once).
        int descriptor() const;
        /// Whether the watch is over. Never blocks.
        bool isOver() const;
        /// Once the watch is over, what it found (again: the same answer): the program's exit status when it
        /// ended within the span (its exit code, or 128 and the number of the signal that ended it); none
        /// when it ran on, or while the watch is not over.
        std::optional<int> finish();

    private:
        struct Shared;
        std::shared_ptr<Shared> m_shared;
    };

    struct Result {
        /// The started program's process id; 0 when it could not be started.
        pid_t pid = 0;
        /// Why it could not be started (an errno value); 0 after a start.
        int errorNumber = 0;
        /// When the request awaited the end and the program ended in that time: its exit code, or 128 and
        /// the number of the signal that ended it.
        std::optional<int> exitStatus;
        /// The wait ended because `answeredWhileRunning` said so.
        bool answeredWhileRunning = false;
        /// When it started (see `forgekit::processStartTicks`); none when that could not be read.
        std::optional<quint64> startTicks;
        /// The watch of the program's first moments, when the request asked for one.
        std::shared_ptr<EarlyEndWatch> earlyEnd = nullptr;
        explicit operator bool() const { return pid > 0; }
    };

    DetachedLaunch() = delete;

    /// Starts the program and waits until it runs (or could not be started), not for its end unless the
    /// request awaits it. Its standard input is the null device; standard output and error are this
    /// program's; it gets no other descriptor of this program, default signal handling, an empty signal
    /// mask and no parent-death signal. Blocks the caller for as long as the request awaits.
    static Result start(const Request& request);

    /// What `command` (a program and its arguments) starts with this program's environment, from
    /// `workingDirectory` (this program's current folder when none), found once and checked
    /// (`forgekit::resolveStart`): the program to give a `Request` and its arguments, or why it must not
    /// start.
    static forgekit::Fallible<forgekit::ResolvedStart, forgekit::StartFailure>
    resolve(const QStringList& command,
            const std::optional<forgekit::FilePath>& workingDirectory = std::nullopt);

    /// The terminal emulators that run an entry which asks for a terminal, in the order they are looked for:
    /// `xdg-terminal-exec` takes the command as its arguments, `x-terminal-emulator` (Debian's choice of
    /// terminal) after "-e".
    static constexpr const char* terminalExecProgram = "xdg-terminal-exec";
    static constexpr const char* terminalEmulatorProgram = "x-terminal-emulator";

    /// Why an entry cannot be started: what is missing, or (`refused`) what others could have changed.
    struct EntryFailure {
        QString text;
        bool refused = false;
        /// Unless refused, the error number of why it cannot start (ENOENT for what is missing).
        int errorNumber = 0;
    };
    /// The launch of the entry at `desktopFile` with `arguments` (from its Exec line), resolved once in the
    /// context the program gets (`forgekit::resolveStart`): this program's environment and the entry's
    /// working folder (Path) when it names one. The request executes the program as found, by its absolute
    /// path (for "env ...", env with the program env runs by its path). An entry with Terminal=true runs
    /// inside the user's terminal emulator, as desktop launchers start it: the terminal (see
    /// `terminalExecProgram`) is what is started, with the command as resolved. Only what nobody but the user
    /// and root could have placed or changed is started: the program and everything it runs, the program
    /// TryExec names and the terminal; otherwise it fails as `refused`, saying what and why, as "/srv/tools
    /// may be written to by others ...". It fails too when something is missing (the program, an interpreter,
    /// TryExec's program, the terminal), saying which: nothing is started on the chance that the child finds
    /// it.
    static forgekit::Fallible<Request, EntryFailure> requestForEntry(const DesktopEntry& entry,
                                                                     const QStringList& arguments,
                                                                     const forgekit::FilePath& desktopFile);
};

} // namespace platform
