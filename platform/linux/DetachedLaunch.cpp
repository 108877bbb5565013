#include "platform/linux/DetachedLaunch.h"

#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// The intermediate child, after starting the program: waits at most `milliseconds` for the program to end and
// reports its wait status. Only async-signal-safe calls; every signal is blocked here, so nothing interrupts
// the wait. A program that runs on is reaped by whoever inherits it once this process has ended.
void awaitProgram(int reportFd, pid_t program, int milliseconds) {
    // This process holds a copy of every descriptor of this program; while it waits, none may keep a pipe
    // or socket of someone else's open.
    if (reportFd > 3)
        ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    ::close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (pidfd < 0)
        return;
    pollfd ready{pidfd, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) != 1)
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
    const std::optional<rlimit> descriptorLimit = forgekit::childDescriptorLimit();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {0, errno, std::nullopt};
    forgekit::UniqueFd reportReader(report[0]);
    forgekit::UniqueFd reportWriter(report[1]);
    forgekit::UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullFd.isValid())
        return {0, errno, std::nullopt};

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
            awaitProgram(report[1], program, awaitMilliseconds);
        ::_exit(0);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWriter.reset();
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
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failed || result.pid <= 0)
        return {0, error, std::nullopt};
    return result;
}

std::optional<FilePath> DetachedLaunch::findProgram(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    if (name.contains(QLatin1Char('/')))
        return FilePath(name);
    const char* path = std::getenv("PATH");
    const QString folders = path ? QFile::decodeName(path) : QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    for (const QString& folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const FilePath candidate = FilePath(folder) / name;
        struct stat info {};
        if (::stat(candidate.native().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.native().c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

forgekit::Fallible<DetachedLaunch::Request> DetachedLaunch::requestForEntry(const DesktopEntry& entry,
                                                                            const QStringList& arguments,
                                                                            const FilePath& desktopFile) {
    const auto program = arguments.isEmpty() ? std::nullopt : findProgram(arguments.front());
    if (!program)
        return forgekit::Failed{
            QStringLiteral("Failed to launch ") +
            (arguments.isEmpty() ? QStringLiteral("an empty command") : arguments.front()) +
            QStringLiteral(": ") + forgekit::strerrorText(ENOENT)};
    Request request;
    request.program = *program;
    request.arguments = arguments;
    if (entry.terminal()) {
        // The command with the program as found, so that the terminal runs exactly what was checked here.
        QStringList command = arguments;
        command.front() = program->string();
        if (const auto terminal = findProgram(QString::fromLatin1(terminalExecProgram))) {
            request.program = *terminal;
            request.arguments = QStringList{terminal->string()} + command;
        } else if (const auto emulator = findProgram(QString::fromLatin1(terminalEmulatorProgram))) {
            request.program = *emulator;
            request.arguments = QStringList{emulator->string(), QStringLiteral("-e")} + command;
        } else {
            return forgekit::Failed{QStringLiteral("Failed to launch ") + arguments.front() +
                                    QStringLiteral(": it runs in a terminal, and neither ") +
                                    QString::fromLatin1(terminalExecProgram) + QStringLiteral(" nor ") +
                                    QString::fromLatin1(terminalEmulatorProgram) +
                                    QStringLiteral(" is installed")};
        }
    }
    request.environment = forgekit::Process::currentEnvironmentEntries();
    if (const auto folder = entry.workingDirectory(); folder && !folder->isEmpty())
        request.workingDirectory = FilePath(*folder);
    request.desktopFile = desktopFile;
    return request;
}

} // namespace platform
