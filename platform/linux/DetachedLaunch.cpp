#include "platform/linux/DetachedLaunch.h"

#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

using forgekit::FilePath;

namespace {

// What the intermediate child and the program's process tell the launcher through the report pipe. Each
// record is written at once, well under PIPE_BUF, so records never interleave.
struct Record {
    enum Tag : int { started = 1, failed = 2, ended = 3 };
    int tag;
    int value;
};

void writeRecord(int fd, int tag, int value) {
    const Record record{tag, value};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

// Writes the decimal `value` and a NUL at `out` (room for 12 bytes) without the C library's formatting,
// which is not safe between fork and exec.
void writeDecimal(char* out, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 20);
    for (int index = 0; index < count; ++index)
        out[index] = digits[count - 1 - index];
    out[count] = '\0';
}

// The process of the program itself, between the second fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(int reportFd, int nullFd, const char* program, char* const* argv,
                                char* const* envp, char* pidDigits, const char* workingDirectory,
                                const rlimit* descriptorLimit) {
    if (pidDigits)
        writeDecimal(pidDigits, static_cast<long>(::getpid()));
    if (workingDirectory && ::chdir(workingDirectory) != 0) {
        writeRecord(reportFd, Record::failed, errno);
        ::_exit(127);
    }
    if (::dup2(nullFd, STDIN_FILENO) < 0) {
        writeRecord(reportFd, Record::failed, errno);
        ::_exit(127);
    }
    // Descriptors of this program (sockets, inotify, pidfds, the X connection) must not reach the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The limit of open files that this program raised for itself is not the program's to inherit.
    if (descriptorLimit)
        ::setrlimit(RLIMIT_NOFILE, descriptorLimit);
    ::execve(program, argv, envp);
    writeRecord(reportFd, Record::failed, errno);
    ::_exit(127);
}

// A moment `milliseconds` from now on the monotonic clock.
timespec deadlineAfter(int milliseconds) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000;
    return {now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nanoseconds / 1000000000),
            static_cast<long>(nanoseconds % 1000000000)};
}

// The milliseconds left until `deadline` (rounded up), 0 once it has passed. Async-signal-safe.
int millisecondsUntil(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                           (deadline.tv_nsec - now.tv_nsec);
    return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// The intermediate child, after starting the program: waits until `deadline` at most for the program to end
// and reports its wait status. Only async-signal-safe calls; every signal is blocked here, so nothing
// interrupts the wait. A program that runs on is reaped by whoever inherits it once this process has ended.
void awaitProgram(int reportFd, pid_t program, const timespec& deadline) {
    // This process holds a copy of every descriptor of this program; while it waits, none may keep a pipe
    // or socket of someone else's open.
    if (reportFd > 3)
        ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    ::close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (pidfd < 0)
        return;
    pollfd ready{pidfd, POLLIN, 0};
    if (::poll(&ready, 1, millisecondsUntil(deadline)) != 1)
        return;
    int status = 0;
    if (::waitpid(program, &status, 0) == program)
        writeRecord(reportFd, Record::ended, status);
}

void removeVariable(std::vector<std::string>& entries, const char* name) {
    const std::string prefix = std::string(name) + '=';
    std::erase_if(entries,
                  [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
}

} // namespace

DetachedLaunch::Result DetachedLaunch::start(const Request& request) {
    if (request.program.isEmpty())
        return {0, ENOENT, std::nullopt};

    // Everything the children need is made before fork: after it only async-signal-safe calls may run.
    std::vector<std::string> arguments;
    for (const QString& argument : request.arguments)
        arguments.push_back(QFile::encodeName(argument).toStdString());
    if (arguments.empty())
        arguments.push_back(request.program.native());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment = request.environment;
    std::string pidEntry;
    if (request.desktopFile) {
        removeVariable(environment, desktopFileVariable);
        removeVariable(environment, desktopFilePidVariable);
        environment.push_back(std::string(desktopFileVariable) + '=' + request.desktopFile->native());
        pidEntry = std::string(desktopFilePidVariable) + '=';
        pidEntry.append(24, '\0');
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    char* pidDigits = nullptr;
    if (!pidEntry.empty()) {
        envp.push_back(pidEntry.data());
        pidDigits = pidEntry.data() + std::char_traits<char>::length(desktopFilePidVariable) + 1;
    }
    envp.push_back(nullptr);
    const std::string workingDirectory =
        request.workingDirectory ? request.workingDirectory->native() : std::string();
    const int awaitMilliseconds = std::max(0, request.awaitEndMilliseconds.value_or(0));
    const int watchMilliseconds =
        awaitMilliseconds > 0 ? 0 : std::max(0, request.watchEarlyEndMilliseconds.value_or(0));
    // Both spans count from here, before the program's start, on the monotonic clock.
    const timespec deadline = deadlineAfter(std::max(awaitMilliseconds, watchMilliseconds));
    const std::optional<rlimit> descriptorLimit = forgekit::childDescriptorLimit();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {0, errno, std::nullopt};
    forgekit::UniqueFd reportReader(report[0]);
    forgekit::UniqueFd reportWriter(report[1]);
    forgekit::UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullFd.isValid())
        return {0, errno, std::nullopt};
    // The watch of the program's first moments reports on a pipe of its own, which only the session's leader
    // holds once the program runs.
    int endReport[2] = {-1, -1};
    if (watchMilliseconds > 0 && ::pipe2(endReport, O_CLOEXEC | O_NONBLOCK) != 0)
        return {0, errno, std::nullopt};
    forgekit::UniqueFd endReader(endReport[0]);
    forgekit::UniqueFd endWriter(endReport[1]);

    // No handler of this program may run in the children before they have reset the signals.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        // The children end with _exit: their copies of the holders never close anything.
        ::close(report[0]);
        if (::setsid() < 0) {
            writeRecord(report[1], Record::failed, errno);
            ::_exit(1);
        }
        const pid_t program = ::_Fork();
        if (program < 0) {
            writeRecord(report[1], Record::failed, errno);
            ::_exit(1);
        }
        if (program == 0)
            becomeProgram(report[1], nullFd.get(), request.program.native().c_str(), argv.data(), envp.data(),
                          pidDigits, workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                          descriptorLimit ? &*descriptorLimit : nullptr);
        writeRecord(report[1], Record::started, program);
        if (awaitMilliseconds > 0)
            awaitProgram(report[1], program, deadline);
        else if (watchMilliseconds > 0)
            awaitProgram(endReport[1], program, deadline);
        ::_exit(0);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWriter.reset();
    endWriter.reset();
    nullFd.reset();
    if (intermediate < 0)
        return {0, forkError, std::nullopt};

    // The pipe ends when the program has been exec'd (close-on-exec) or has given up, and, when its end is
    // awaited, once the intermediate child has stopped waiting for it.
    Result result;
    bool failed = false;
    int error = ECHILD;
    bool waitCut = false;
    for (;;) {
        // While the end is awaited, the program's state is looked at now and then.
        if (result.pid > 0 && awaitMilliseconds > 0 && request.answeredWhileRunning && !waitCut) {
            pollfd ready{report[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, answerCheckMilliseconds);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                if (request.answeredWhileRunning(result.pid, intermediate)) {
                    // The intermediate child stops waiting; its end closes the pipe. An end it reported
                    // first is still read, and is the answer.
                    ::kill(intermediate, SIGKILL);
                    waitCut = true;
                    result.answeredWhileRunning = true;
                }
                continue;
            }
        }
        Record record{};
        const ssize_t count = ::read(report[0], &record, sizeof record);
        if (count < 0 && errno == EINTR)
            continue;
        if (count != static_cast<ssize_t>(sizeof record))
            break;
        if (record.tag == Record::started) {
            result.pid = record.value;
        } else if (record.tag == Record::failed) {
            failed = true;
            error = record.value;
        } else if (record.tag == Record::ended) {
            const int status = record.value;
            if (WIFEXITED(status))
                result.exitStatus = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result.exitStatus = 128 + WTERMSIG(status);
            result.answeredWhileRunning = false;
        }
    }
    // Closed before the wait: an intermediate child still writing a report then fails instead of blocking.
    reportReader.reset();
    if (watchMilliseconds > 0 && !failed && result.pid > 0) {
        // The leader stays for the watch and is reaped by it.
        forgekit::UniqueFd leaderFd(static_cast<int>(::syscall(SYS_pidfd_open, intermediate, 0)));
        if (leaderFd.isValid()) {
            result.earlyEnd =
                std::make_shared<EarlyEndWatch>(intermediate, std::move(leaderFd), std::move(endReader));
            return result;
        }
    }
    // A watch that cannot be held is given up.
    if (watchMilliseconds > 0)
        ::kill(intermediate, SIGKILL);
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failed || result.pid <= 0)
        return {0, error, std::nullopt};
    return result;
}

DetachedLaunch::EarlyEndWatch::EarlyEndWatch(pid_t leader, forgekit::UniqueFd leaderFd,
                                             forgekit::UniqueFd report)
    : m_leader(leader)
    , m_leaderFd(std::move(leaderFd))
    , m_report(std::move(report)) {}

DetachedLaunch::EarlyEndWatch::~EarlyEndWatch() {
    if (m_finished)
        return;
    // Nobody wants to know any more: the leader stops watching (the program runs on as it would) and is
    // reaped here. The leader is this program's child: its pid cannot have gone to another process.
    ::kill(m_leader, SIGKILL);
    while (::waitpid(m_leader, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool DetachedLaunch::EarlyEndWatch::isOver() const {
    pollfd ready{m_leaderFd.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

std::optional<int> DetachedLaunch::EarlyEndWatch::finish() {
    std::lock_guard lock(m_mutex);
    if (m_finished || !isOver())
        return m_exitStatus;
    // The leader has ended: whatever it wrote is in the pipe, and nothing holds the pipe open any more.
    for (;;) {
        Record record{};
        const ssize_t count = ::read(m_report.get(), &record, sizeof record);
        if (count < 0 && errno == EINTR)
            continue;
        if (count != static_cast<ssize_t>(sizeof record))
            break;
        if (record.tag != Record::ended)
            continue;
        if (WIFEXITED(record.value))
            m_exitStatus = WEXITSTATUS(record.value);
        else if (WIFSIGNALED(record.value))
            m_exitStatus = 128 + WTERMSIG(record.value);
    }
    while (::waitpid(m_leader, nullptr, WNOHANG) < 0 && errno == EINTR) {
    }
    m_report.reset();
    m_finished = true;
    return m_exitStatus;
}

namespace {

std::vector<std::string> argumentBytes(const QStringList& arguments) {
    std::vector<std::string> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument).toStdString());
    return bytes;
}

QStringList argumentTexts(const std::vector<std::string>& arguments) {
    QStringList texts;
    for (const std::string& argument : arguments)
        texts << QFile::decodeName(QByteArray::fromStdString(argument));
    return texts;
}

} // namespace

forgekit::Fallible<forgekit::ResolvedStart, forgekit::StartFailure>
DetachedLaunch::resolve(const QStringList& command, const std::optional<FilePath>& workingDirectory) {
    forgekit::StartContext context = forgekit::StartContext::current();
    context.workingDirectory = workingDirectory;
    return forgekit::resolveStart(argumentBytes(command), context);
}

forgekit::Fallible<DetachedLaunch::Request, DetachedLaunch::EntryFailure>
DetachedLaunch::requestForEntry(const DesktopEntry& entry, const QStringList& arguments,
                                const FilePath& desktopFile) {
    using Failure = forgekit::Failed<EntryFailure>;
    if (arguments.isEmpty())
        return Failure{
            {QStringLiteral("Failed to launch an empty command: ") + forgekit::strerrorText(ENOENT), false,
             ENOENT}};
    const QString shown = arguments.front();
    // What cannot start, or must not, is said as what the entry runs.
    const auto failure = [&shown](const forgekit::StartFailure& failed) {
        return Failure{{failed.refused ? failed.text
                                       : QStringLiteral("Failed to launch ") + shown + QStringLiteral(": ") +
                                             failed.text,
                        failed.refused, failed.refused ? 0 : (failed.error ? failed.error : ENOENT)}};
    };
    forgekit::StartContext context = forgekit::StartContext::current();
    if (const auto folder = entry.workingDirectory(); folder && !folder->isEmpty())
        context.workingDirectory = FilePath(*folder);
    // The program TryExec names must be there, and as safe as what runs.
    if (const auto tryExec = entry.tryExec(); tryExec && !tryExec->isEmpty()) {
        const auto checked = forgekit::resolveStart({QFile::encodeName(*tryExec).toStdString()}, context);
        if (!checked)
            return failure(checked.failure());
    }
    const auto start = forgekit::resolveStart(argumentBytes(arguments), context);
    if (!start)
        return failure(start.failure());
    Request request;
    request.program = start->program;
    request.arguments = argumentTexts(start->arguments);
    if (entry.terminal()) {
        // The terminal runs the command as it was resolved here, its program by its absolute path.
        std::vector<std::string> command{start->program.native()};
        command.insert(command.end(), start->arguments.begin() + 1, start->arguments.end());
        std::optional<forgekit::ResolvedStart> terminal;
        for (const char* name : {terminalExecProgram, terminalEmulatorProgram}) {
            // A terminal that is not installed gives way to the next; one that others could change does not.
            const auto found = forgekit::findInSearchPath(name, context);
            if (!found && !found.failure().refused && found.failure().error == ENOENT)
                continue;
            std::vector<std::string> terminalCommand{name};
            if (name == std::string_view(terminalEmulatorProgram))
                terminalCommand.emplace_back("-e");
            terminalCommand.insert(terminalCommand.end(), command.begin(), command.end());
            auto resolved = forgekit::resolveStart(terminalCommand, context);
            if (!resolved)
                return failure(resolved.failure());
            terminal = std::move(*resolved);
            break;
        }
        if (!terminal)
            return Failure{{QStringLiteral("Failed to launch ") + shown +
                                QStringLiteral(": it runs in a terminal, and neither ") +
                                QString::fromLatin1(terminalExecProgram) + QStringLiteral(" nor ") +
                                QString::fromLatin1(terminalEmulatorProgram) +
                                QStringLiteral(" is installed"),
                            false, ENOENT}};
        request.program = terminal->program;
        request.arguments = argumentTexts(terminal->arguments);
    }
    request.environment = std::move(context.environment);
    request.workingDirectory = context.workingDirectory;
    request.desktopFile = desktopFile;
    return request;
}

} // namespace platform
