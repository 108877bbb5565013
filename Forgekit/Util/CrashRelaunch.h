#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace forgekit {

/// A failed POSIX call.
class POSIXError : public std::runtime_error {
public:
    enum class Kind {
        execv, ///< the executable at `path()` could not replace the process
    };

    static POSIXError execv(const QString& path, int errorNumber);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }
    /// "execv failed: " + strerrorText(errorNumber) + ": " + path; `what()` gives the same text.
    QString description() const;

private:
    POSIXError(Kind kind, QString path, int errorNumber);

    Kind m_kind;
    QString m_path;
    int m_errorNumber;
};

/// The argument vector handed to the C library: a NUL-terminated UTF-8 copy of each text in order, then a
/// null entry. It owns the copies.
class CStringArray {
public:
    explicit CStringArray(const QStringList& texts);
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    CStringArray(CStringArray&&) = default;
    CStringArray& operator=(CStringArray&&) = default;

    /// The vector, ending in a null entry.
    char* const* data() const { return m_pointers.data(); }
    /// The number of texts (the null entry not counted).
    std::size_t size() const { return m_pointers.size() - 1; }

private:
    std::vector<std::unique_ptr<char[]>> m_copies;
    std::vector<char*> m_pointers;
};

/// Replaces the process with the executable at `path`, started with `path` and then `arguments` as its
/// argument vector. Returns only by throwing `POSIXError::execv`.
[[noreturn]] void execv(const QString& path, const QStringList& arguments);

/// The relaunch history carried on a program's command line as "restarts=T1:T2:...".
struct RelaunchHistory {
    /// Seconds since 1970 of the earlier relaunches, oldest first.
    std::vector<double> times;
    /// The text that the next relaunch time is appended to: the history argument and ":", or "restarts="
    /// for a program started without one.
    std::string prefix;
};

/// Reads the history from a whole command line (the program's path first): the second argument when it
/// begins with "restarts="; a command line without one (the program alone, or with the files it was asked
/// to open) has no history. Arguments after the history are not kept: a relaunch gets the history alone.
/// None when the command line rules out a relaunch: no arguments at all, no history text after "=", or a
/// history piece that is not a number.
std::optional<RelaunchHistory> parseRelaunchHistory(const std::vector<std::string>& arguments);

/// The only argument of the run that replaces a program with the command line `arguments` crashing at
/// `now` (seconds since 1970): the history with `now` appended in the shortest text that reads back as the
/// same number. None when the program gives up instead: the command line rules out a relaunch, or more
/// than 3 of its times lie less than 60 seconds before `now`. Times after `now` (the wall clock was set back
/// since they were taken) are not counted.
std::optional<std::string> relaunchArgument(const std::vector<std::string>& arguments, double now);

/// Replaces the crashing process with a fresh run of the program's own executable, passing the relaunch
/// history on; exits with status 1 when it gives up and with status 0 when the executable cannot be
/// started. Safe to call from a signal handler once `installCrashHandlers` has run: the command line, the
/// executable and the storage for the new argument are prepared there.
[[noreturn]] void relaunchAfterCrash();

/// Gives the calling thread a stack of its own for signal handlers, kept until the thread ends, so that the
/// crash handlers run even when the thread's stack is full. Once per thread; later calls do nothing.
void useAlternateSignalStack();

/// Relaunches the program on an uncaught exception and on SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE,
/// SIGTRAP and SIGHUP, and turns SIGINT into a request to quit the application on the main thread. Call it
/// on the main thread after the application object exists; without one, SIGINT keeps its current handling.
/// The calling thread gets a signal stack of its own (`useAlternateSignalStack`), and so do the background
/// pool's threads, so that a stack overflow is relaunched like any other crash.
void installCrashHandlers();

} // namespace forgekit
