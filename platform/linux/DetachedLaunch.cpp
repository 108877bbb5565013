#include "platform/linux/DetachedLaunch.h"

#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

using forgekit::FilePath;

namespace {

// A moment `milliseconds` from now on the monotonic clock.
timespec deadlineAfter(int milliseconds) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000;
    return {now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nanoseconds / 1000000000),
            static_cast<long>(nanoseconds % 1000000000)};
}

bool hasPassed(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The seconds left until `deadline`, 0 once it has passed.
double secondsUntil(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double left = static_cast<double>(deadline.tv_sec - now.tv_sec) +
                        static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
    return std::max(0.0, left);
}

// The program's command as the child gets it: its arguments (the first is the name it sees), and the
// environment, which names the desktop entry, when there is one, and the child's own process id beside it.
struct Command {
    std::string firstArgument;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::optional<std::string> ownProcessIdVariable;
};

Command commandFor(const DetachedLaunch::Request& request) {
    Command command;
    for (const QString& argument : request.arguments)
        command.arguments.push_back(QFile::encodeName(argument).toStdString());
    if (command.arguments.empty()) {
        command.firstArgument = request.program.native();
    } else {
        command.firstArgument = std::move(command.arguments.front());
        command.arguments.erase(command.arguments.begin());
    }
    command.environment = request.environment;
    if (request.desktopFile) {
        forgekit::removeVariable(command.environment, DetachedLaunch::desktopFileVariable);
        command.environment.push_back(std::string(DetachedLaunch::desktopFileVariable) + '=' +
                                      request.desktopFile->native());
        command.ownProcessIdVariable = DetachedLaunch::desktopFilePidVariable;
    }
    return command;
}

// Starts the program in a session of its own, as this program's child until it ends. None with errno.
std::shared_ptr<forgekit::Process> spawn(const DetachedLaunch::Request& request, Command command) {
    forgekit::ProcessStartOptions options;
    options.group = forgekit::ProcessGroup::session;
    options.workingDirectory = request.workingDirectory;
    options.firstArgument = std::move(command.firstArgument);
    options.ownProcessIdVariable = std::move(command.ownProcessIdVariable);
    return forgekit::Process::startWithOptions(request.program, std::move(command.arguments),
                                               std::move(command.environment), options)
        ->finish();
}

// Waits until `deadline` at most for the program's end, asking `answered` meanwhile (see
// `Request::answeredWhileRunning`); fills in the result's exit status or its answer.
void awaitEnd(forgekit::Process& program, const timespec& deadline, const DetachedLaunch::Request& request,
              DetachedLaunch::Result& result) {
    const double check = DetachedLaunch::answerCheckMilliseconds / 1000.0;
    for (;;) {
        const double left = secondsUntil(deadline);
        const bool asks = static_cast<bool>(request.answeredWhileRunning);
        if (program.waitUntilExit(asks ? std::min(left, check) : left) || left <= 0)
            break;
        if (asks && request.answeredWhileRunning(program.pid(), program.pid())) {
            result.answeredWhileRunning = true;
            break;
        }
    }
    // An end that came first is the answer.
    if (const auto status = program.shellStatus()) {
        result.exitStatus = status;
        result.answeredWhileRunning = false;
    }
}

DetachedLaunch::Result failure(int errorNumber) {
    DetachedLaunch::Result result;
    result.errorNumber = errorNumber;
    return result;
}

} // namespace

DetachedLaunch::Result DetachedLaunch::start(const Request& request) {
    if (request.program.isEmpty())
        return failure(ENOENT);
    const int awaitMilliseconds = std::max(0, request.awaitEndMilliseconds.value_or(0));
    const int watchMilliseconds =
        awaitMilliseconds > 0 ? 0 : std::max(0, request.watchEarlyEndMilliseconds.value_or(0));
    // Both spans count from here, before the program's start, on the monotonic clock.
    const timespec deadline = deadlineAfter(std::max(awaitMilliseconds, watchMilliseconds));

    const auto program = spawn(request, commandFor(request));
    if (!program)
        return failure(errno);
    Result result;
    result.pid = program->pid();
    result.startTicks = program->startTicks();
    if (awaitMilliseconds > 0)
        awaitEnd(*program, deadline, request, result);
    else if (watchMilliseconds > 0)
        result.earlyEnd = std::make_shared<EarlyEndWatch>(program, deadline);
    return result;
}

// What the watch and the program's termination handler share: the handler may run after the watch has gone.
struct DetachedLaunch::EarlyEndWatch::Shared {
    std::mutex mutex;
    timespec deadline{};
    forgekit::UniqueFd timer;
    /// Set by the termination handler when the program ended within the span.
    std::optional<int> exitStatus;
    bool finished = false;
};

DetachedLaunch::EarlyEndWatch::EarlyEndWatch(const std::shared_ptr<forgekit::Process>& program,
                                             const timespec& deadline)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->deadline = deadline;
    m_shared->timer.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!m_shared->timer.isValid())
        return;
    itimerspec atDeadline{};
    atDeadline.it_value = deadline;
    if (::timerfd_settime(m_shared->timer.get(), TFD_TIMER_ABSTIME, &atDeadline, nullptr) != 0) {
        m_shared->timer.reset();
        return;
    }
    std::weak_ptr<Shared> weak = m_shared;
    // Runs once the program has ended and been reaped (at once when it has already).
    program->setTerminationHandler([weak](const std::shared_ptr<forgekit::Process>& ended) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        if (shared->finished || hasPassed(shared->deadline) || !shared->timer.isValid())
            return;
        shared->exitStatus = ended->shellStatus();
        // The watch is over now: the timer fires at once.
        itimerspec now{};
        now.it_value.tv_nsec = 1;
        ::timerfd_settime(shared->timer.get(), 0, &now, nullptr);
    });
}

DetachedLaunch::EarlyEndWatch::~EarlyEndWatch() = default;

bool DetachedLaunch::EarlyEndWatch::isValid() const {
    return m_shared->timer.isValid();
}

int DetachedLaunch::EarlyEndWatch::descriptor() const {
    return m_shared->timer.get();
}

bool DetachedLaunch::EarlyEndWatch::isOver() const {
    if (!isValid())
        return true;
    pollfd ready{m_shared->timer.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

std::optional<int> DetachedLaunch::EarlyEndWatch::finish() {
    if (!isOver())
        return std::nullopt;
    std::lock_guard lock(m_shared->mutex);
    // Once over, what was found holds: a handler that comes later changes nothing.
    m_shared->finished = true;
    return m_shared->exitStatus;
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
