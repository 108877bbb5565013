#include "Forgekit/ProcessUtil/Process.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/WorkItem.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

namespace forgekit {

/// The one waiter for every child: an epoll set of pidfds served by one thread. It reaps a child only through
/// that child's pidfd, so processes started elsewhere in the program are never touched.
///
/// Process-lifetime on purpose, outside any `Shared`, and never destroyed: its thread must outlive every
/// child, which may end while the program exits or between two tests (a test's children are ended, and
/// their ends handed back, before its shared instances go); a waiter replaced by a reset would leave the
/// children it watches unreaped.
class ChildWaiter {
public:
    static ChildWaiter& shared() {
        static auto* waiter = new ChildWaiter;
        return *waiter;
    }

    /// The children watched now, their ends not yet handed to their handlers.
    std::vector<std::shared_ptr<Process>> children() {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<Process>> all;
        all.reserve(m_children.size());
        for (const auto& [key, child] : m_children)
            all.push_back(child.process);
        return all;
    }

    /// Watches `process` until its child ends; the waiter keeps it alive until then.
    bool add(const std::shared_ptr<Process>& process, int pidfd) {
        if (!start())
            return false;
        std::uint64_t key = 0;
        {
            std::lock_guard lock(m_mutex);
            key = m_nextKey++;
            m_children.emplace(key, Child{process, pidfd});
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = key;
        if (epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, pidfd, &event) != 0) {
            std::lock_guard lock(m_mutex);
            m_children.erase(key);
            return false;
        }
        return true;
    }

private:
    ChildWaiter() { start(); }

    // Makes the epoll set and starts the thread, unless that is done. Without its thread nothing would reap:
    // every launch fails instead of leaving zombies. A program at its limit of open descriptors cannot make
    // the set: a later launch tries again.
    bool start() {
        std::lock_guard lock(m_startMutex);
        if (m_epoll.isValid())
            return true;
        m_epoll.reset(epoll_create1(EPOLL_CLOEXEC));
        if (!m_epoll.isValid())
            return false;
        try {
            std::thread([this] { loop(); }).detach();
        } catch (const std::system_error&) {
            m_epoll.reset();
            return false;
        }
        return true;
    }

    void loop() {
        epoll_event events[64];
        for (;;) {
            const int count = epoll_wait(m_epoll.get(), events, 64, -1);
            if (count < 0) {
                if (errno != EINTR)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            for (int i = 0; i < count; ++i) {
                Child child;
                {
                    std::lock_guard lock(m_mutex);
                    auto found = m_children.find(events[i].data.u64);
                    if (found == m_children.end())
                        continue;
                    child = found->second;
                }
                // The descriptor may stay open after the reap (for the child's group), and it would stay
                // readable for good.
                epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, child.pidfd, nullptr);
                // Watched until its end has reached its handler's queue, so that whoever finds no child
                // watched knows that every end is on its way.
                child.process->reap();
                std::lock_guard lock(m_mutex);
                m_children.erase(events[i].data.u64);
            }
        }
    }

    struct Child {
        std::shared_ptr<Process> process;
        /// The process's pidfd, which it keeps open until it has been reaped.
        int pidfd = -1;
    };

    std::mutex m_startMutex;
    /// Made under `m_startMutex` before the thread starts, and never changed while it runs.
    UniqueFd m_epoll;
    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, Child> m_children;
    std::uint64_t m_nextKey = 1;
};

namespace {

void waitForChild(pid_t pid);

// A standard descriptor of the child that keeps what this process has at the same number.
constexpr int keepDescriptor = -1;
// A standard descriptor of the child that is the null device.
constexpr int nullDevice = -2;

// What a new child does before it runs its program, prepared in full beforehand: until its exec the child
// shares this process's memory, so it makes system calls and touches nothing else.
struct ChildSetup {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    bool ownGroup = false;
    /// For standard input, output and error: `keepDescriptor`, `nullDevice` or a descriptor to copy there.
    int sources[3] = {keepDescriptor, keepDescriptor, keepDescriptor};
    /// The limit of open descriptors the child gets, where it differs from this process's.
    std::optional<rlimit> descriptorLimit;
    /// Above 0: the child starts with this process's descriptor table shared, and first takes a table of its
    /// own that holds only the descriptors below this number (see `LaunchSlots`).
    int tableEnd = 0;
    /// Why the child could not run its program (set by the child, which then ends).
    int error = 0;
    /// The child could not take a table of its own (a kernel without close_range(2)'s unsharing).
    bool unshareFailed = false;
};

[[noreturn]] void failChild(ChildSetup& setup) {
    setup.error = errno;
    ::_exit(127);
}

int runChild(void* argument) {
    auto& setup = *static_cast<ChildSetup*>(argument);
    // A table of its own before anything else: the shared one is this process's, which its other threads use.
    // Only the descriptors below `tableEnd` are copied, so a start costs the same however many descriptors
    // this process holds (a pidfd for every item that runs).
    if (setup.tableEnd > 0 &&
        ::close_range(static_cast<unsigned>(setup.tableEnd), ~0U, CLOSE_RANGE_UNSHARE) != 0) {
        setup.unshareFailed = true;
        failChild(setup);
    }
    // A handler of this program must never run in the child; an ignored signal or a mask inherited from
    // the launching thread would keep terminate() from working. (SIGKILL, SIGSTOP and the C library's own
    // signals refuse the change, harmlessly.)
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaultAction, nullptr);
    if (setup.ownGroup && ::setpgid(0, 0) != 0)
        failChild(setup);
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
        int source = setup.sources[target];
        if (source == keepDescriptor)
            continue;
        if (source == nullDevice) {
            source = ::open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (source < 0)
                failChild(setup);
        }
        // The copy is open across the exec; so is a descriptor that landed on its place itself, once its
        // close-on-exec flag is cleared.
        const bool placed =
            source == target ? ::fcntl(target, F_SETFD, 0) == 0 : ::dup2(source, target) == target;
        if (!placed)
            failChild(setup);
    }
    // The program gets its standard input, output and error and no other descriptor of this one, also none
    // that was opened without close-on-exec. (A kernel without close_range(2) leaves that to close-on-exec.)
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    // Last: a lower limit than the descriptors this process holds would refuse the copies above.
    if (setup.descriptorLimit && ::setrlimit(RLIMIT_NOFILE, &*setup.descriptorLimit) != 0)
        failChild(setup);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.path, setup.argv, setup.envp);
    failChild(setup);
}

// The stack a child runs on until it runs its program, one per thread that spawns: the thread waits
// meanwhile, so the stack is free again when the spawn returns. It is mapped at the thread's first spawn
// and unmapped as the thread ends, never after each spawn: an unmap of memory that the child has used
// interrupts every processor that ran the program's threads, to flush what they cached of the mapping.
class ChildStack {
public:
    static constexpr std::size_t size = 64 * 1024;
    ChildStack() = default;
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;
    ~ChildStack() {
        if (!m_stack)
            return;
#if defined(__SANITIZE_ADDRESS__)
        // The children marked their frames on this stack in the address sanitizer's shadow and never cleared
        // them (they ran their programs instead of returning): a later mapping at these addresses would
        // otherwise read as a stack overflow.
        __asan_unpoison_memory_region(m_stack, size);
#endif
        ::munmap(m_stack, size);
    }
    // Its top (stacks grow down), or null with errno when it cannot be mapped.
    char* top() {
        if (!m_stack) {
            void* stack =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (stack == MAP_FAILED)
                return nullptr;
            m_stack = stack;
        }
        return static_cast<char*>(m_stack) + size;
    }

private:
    void* m_stack = nullptr;
};

// Descriptors held at low numbers for the files a child gets as its output. A child made by clone(2) copies
// the whole descriptor table of this process, and its exec then closes every copy that is close-on-exec:
// with a pidfd held for every running item, each start would cost more than the one before. Instead the
// child starts with the table shared and takes a table of its own that holds only the descriptors below
// these (close_range(2) with CLOSE_RANGE_UNSHARE); the files it is to get are placed on them for the start.
// Taken as the program loads, while its descriptors are few; a few sets, so that starts on several threads
// need not wait for each other.
class LaunchSlots {
public:
    /// One set: the descriptors for standard output and standard error, each holding the null device
    /// between starts.
    struct Set {
        std::mutex mutex;
        int fds[2] = {-1, -1};
    };

    static LaunchSlots& shared() {
        // Never destroyed: a start may run on another thread while the program ends.
        static auto* instance = new LaunchSlots;
        return *instance;
    }

    /// A free set, locked; null when none is free or the kernel cannot unshare a table.
    std::unique_lock<std::mutex> lease(Set*& set) {
        set = nullptr;
        if (!m_ready || !m_unsharing.load(std::memory_order_relaxed))
            return {};
        for (Set& candidate : m_sets) {
            std::unique_lock lock(candidate.mutex, std::try_to_lock);
            if (lock.owns_lock()) {
                set = &candidate;
                return lock;
            }
        }
        return {};
    }
    /// One more than the highest descriptor of every set.
    int tableEnd() const { return m_tableEnd; }
    /// Gives `fd` (a set's) the null device again, letting go of the file it held.
    void release(int fd) const { ::dup3(m_null, fd, O_CLOEXEC); }
    /// The kernel cannot unshare a descriptor table: starts copy the whole table from now on.
    void unsharingFailed() { m_unsharing = false; }

private:
    LaunchSlots() {
        // Above the standard descriptors, which a program started without them may not have: one opened
        // there would stand in for them.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        m_null = null > STDERR_FILENO ? null : ::fcntl(null, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (null >= 0 && null <= STDERR_FILENO)
            ::close(null);
        m_ready = m_null >= 0;
        for (Set& set : m_sets) {
            for (int& fd : set.fds) {
                fd = m_ready ? ::fcntl(m_null, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : -1;
                m_ready = m_ready && fd >= 0;
                m_tableEnd = std::max(m_tableEnd, fd + 1);
            }
        }
    }

    int m_null = -1;
    bool m_ready = false;
    int m_tableEnd = 0;
    std::atomic<bool> m_unsharing{true};
    std::array<Set, 3> m_sets;
};

// Taken as the program loads (see `LaunchSlots`).
[[maybe_unused]] const LaunchSlots& launchSlotsAtLoad = LaunchSlots::shared();

// Starts a child that runs `setup`, as posix_spawn does (sharing this process's memory, which waits until
// the child runs its program or ends), with the limit of open descriptors among what the child is given.
// Gives the child's pid, or -1 with errno; a child that could not run its program has been reaped.
pid_t spawnChild(ChildSetup& setup) {
    thread_local ChildStack stack;
    char* const top = stack.top();
    if (!top)
        return -1;
    LaunchSlots& reserved = LaunchSlots::shared();
    const std::array<int, 3> sources{setup.sources[0], setup.sources[1], setup.sources[2]};
    LaunchSlots::Set* set = nullptr;
    const auto lease = reserved.lease(set);
    // The files the child gets go onto the set's descriptors, below the end of the table it copies.
    std::vector<int> placed;
    if (set) {
        for (int target = STDOUT_FILENO; target <= STDERR_FILENO; ++target) {
            int& source = setup.sources[target];
            if (source < 0)
                continue;
            const int slot = set->fds[target - STDOUT_FILENO];
            if (::dup3(source, slot, O_CLOEXEC) != slot)
                return -1;
            placed.push_back(slot);
            source = slot;
        }
        setup.tableEnd = reserved.tableEnd();
    }
    // No signal handler of this program may run on the child's stack while the child shares its memory.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | (set ? CLONE_FILES : 0);
    const pid_t pid = ::clone(runChild, top, flags, &setup);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (const int slot : placed)
        reserved.release(slot);
    if (pid < 0) {
        errno = cloneError;
        return -1;
    }
    if (setup.error != 0) {
        waitForChild(pid);
        if (setup.unshareFailed) {
            // An older kernel: this start and the later ones copy the table, as the child gets it whole.
            reserved.unsharingFailed();
            setup.error = 0;
            setup.unshareFailed = false;
            setup.tableEnd = 0;
            std::copy(sources.begin(), sources.end(), setup.sources);
            return spawnChild(setup);
        }
        errno = setup.error;
        return -1;
    }
    return pid;
}

// Where `output` comes from for the child (see `ChildSetup::sources`); none when it cannot be given.
std::optional<int> outputSource(const ProcessOutput& output) {
    switch (output.kind) {
    case ProcessOutput::Kind::inherited:
        return keepDescriptor;
    case ProcessOutput::Kind::nullDevice:
        return nullDevice;
    case ProcessOutput::Kind::descriptor:
        // A standard descriptor could be replaced by another's copy before its own copy is made.
        if (output.fd <= STDERR_FILENO)
            return std::nullopt;
        return output.fd;
    }
    return std::nullopt;
}

void waitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::vector<std::string> Process::argumentBytes(const QStringList& arguments) {
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<std::size_t>(arguments.size()));
    for (const auto& argument : arguments)
        bytes.push_back(argument.toStdString());
    return bytes;
}

std::shared_ptr<Process> Process::launch(const FilePath& executable, const QStringList& arguments,
                                         std::vector<std::string> environment,
                                         const ProcessOutput& standardOutput,
                                         const ProcessOutput& standardError, ProcessGroup group) {
    return launchWithArgumentBytes(executable, argumentBytes(arguments), std::move(environment),
                                   standardOutput, standardError, group);
}

std::shared_ptr<Process>
Process::launchWithArgumentBytes(const FilePath& executable, std::vector<std::string> arguments,
                                 std::vector<std::string> environment, const ProcessOutput& standardOutput,
                                 const ProcessOutput& standardError, ProcessGroup group) {
    std::vector<std::string> argumentBytes;
    argumentBytes.reserve(arguments.size() + 1);
    argumentBytes.push_back(executable.native());
    for (const auto& argument : arguments)
        argumentBytes.push_back(argument);
    std::vector<char*> argv;
    for (auto& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    ChildSetup setup;
    setup.path = executable.native().c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.ownGroup = group == ProcessGroup::own;
    const auto outputFrom = outputSource(standardOutput);
    const auto errorFrom = outputSource(standardError);
    if (!outputFrom || !errorFrom) {
        errno = EINVAL;
        return nullptr;
    }
    setup.sources[STDIN_FILENO] = setup.ownGroup ? nullDevice : keepDescriptor;
    setup.sources[STDOUT_FILENO] = *outputFrom;
    setup.sources[STDERR_FILENO] = *errorFrom;
    setup.descriptorLimit = childDescriptorLimit();
    const pid_t pid = spawnChild(setup);
    if (pid < 0)
        return nullptr;

    PidFd pidfd = PidFd::open(pid);
    if (!pidfd.isValid()) {
        // Without a pidfd the child could not be watched safely: end it rather than leave it untracked.
        const int error = errno;
        kill(pid, SIGKILL);
        waitForChild(pid);
        errno = error;
        return nullptr;
    }
    // Nobody reaps the child before the waiter has it, so it still has its start (even if it ended already).
    const auto startTicks = processStartTicks(pid);
    const int descriptor = pidfd.get();
    auto process = std::make_shared<Process>(Token{}, pid, std::move(pidfd), startTicks, setup.ownGroup,
                                             executable, arguments, std::move(environment));
    if (!ChildWaiter::shared().add(process, descriptor)) {
        process->sendSignal(SIGKILL);
        process->reap();
        errno = EAGAIN;
        return nullptr;
    }
    return process;
}

Process::Process(Token, pid_t pid, PidFd pidfd, std::optional<quint64> startTicks, bool leadsGroup,
                 FilePath executable, std::vector<std::string> arguments,
                 std::vector<std::string> environment)
    : m_pid(pid)
    , m_startTicks(startTicks)
    , m_leadsGroup(leadsGroup)
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
    , m_environment(std::move(environment))
    , m_pidfd(std::move(pidfd)) {}

Process::~Process() = default;

std::vector<std::shared_ptr<Process>> Process::watchedChildren() {
    return ChildWaiter::shared().children();
}

QStringList Process::arguments() const {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(m_arguments.size()));
    for (const auto& argument : m_arguments)
        texts.append(QString::fromStdString(argument));
    return texts;
}

std::vector<std::string> Process::currentEnvironmentEntries() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> Process::environmentEntries(const ProcessEnvironment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        const QByteArray nameBytes = name.toUtf8();
        if (nameBytes.isEmpty() || nameBytes.contains('=') || nameBytes.contains('\0'))
            continue;
        entries.push_back(nameBytes.toStdString() + '=' + value.toUtf8().toStdString());
    }
    return entries;
}

void Process::reap() {
    TerminationHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        siginfo_t info{};
        int result;
        do {
            result = waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED);
        } while (result != 0 && errno == EINTR);
        // si_status holds the exit code for an exit and the signal's number for a signal end.
        m_status = result == 0 ? info.si_status : -1;
        // Signal 0 only asks whether the group has a member left.
        if (!m_leadsGroup || !m_pidfd.sendSignalToGroup(0))
            m_pidfd.reset();
        m_running = false;
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
    m_ended.notify_all();
    runHandler(std::move(handler));
}

void Process::runHandler(TerminationHandler handler) {
    if (!handler)
        return;
    auto self = shared_from_this();
    BackgroundPool::global().submit(WorkItem::make([self, handler = std::move(handler)] { handler(self); }));
}

bool Process::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

int Process::terminationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void Process::terminate() {
    sendSignal(SIGTERM);
}

bool Process::sendSignal(int signal) {
    std::lock_guard lock(m_mutex);
    if (!m_leadsGroup)
        return m_running && m_pidfd.sendSignal(signal);
    if (m_running) {
        // Only the waiter reaps the child, and with this lock held: until then its pid, the group's id, can
        // name no other process or group.
        const bool leads = ::getpgid(m_pid) == m_pid;
        const bool sent = ::kill(-m_pid, signal) == 0;
        // A child that moved itself to another group is still the one to reach.
        return leads ? sent : m_pidfd.sendSignal(signal) || sent;
    }
    return m_pidfd.sendSignalToGroup(signal);
}

void Process::waitUntilExit() {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return !m_running; });
}

bool Process::waitUntilExit(double seconds) {
    std::unique_lock lock(m_mutex);
    if (!(seconds > 0))
        return !m_running;
    const auto limit = std::chrono::duration<double>(seconds > 1e9 ? 1e9 : seconds);
    return m_ended.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(limit),
                            [this] { return !m_running; });
}

void Process::setTerminationHandler(TerminationHandler handler) {
    {
        std::lock_guard lock(m_mutex);
        if (m_running) {
            m_handler = std::move(handler);
            return;
        }
    }
    // The child ended before the handler was installed (a command that exits at once): run it all the same.
    runHandler(std::move(handler));
}

ProcessEnvironment Process::environment() const {
    ProcessEnvironment result;
    for (const auto& entry : m_environment) {
        const auto separator = entry.find('=');
        if (separator == std::string::npos)
            continue;
        result.emplace(QString::fromUtf8(entry.data(), static_cast<qsizetype>(separator)),
                       QString::fromUtf8(entry.data() + separator + 1,
                                         static_cast<qsizetype>(entry.size() - separator - 1)));
    }
    return result;
}

std::optional<QByteArray> Process::environmentValue(const QByteArray& name) const {
    return variableValueIn(m_environment,
                           std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

std::optional<FilePath> Process::outputFileIn(const std::vector<QByteArray>& entries, const char* variable) {
    const auto value = variableValueIn(entries, QByteArrayView(variable));
    if (!value)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*value);
    if (!decoder.hasError())
        return existingFilePath(text);
    // A path that is no UTF-8 text is still a path: kept byte for byte rather than mangled.
    return existingFilePath(FilePath(value->toStdString()));
}

namespace {
// What a child's environment names under `variable`, for a child whose launch made no output files.
std::optional<FilePath> outputFileOfEnvironment(const std::vector<std::string>& environment,
                                                const char* variable) {
    std::vector<QByteArray> entries;
    entries.reserve(environment.size());
    for (const std::string& entry : environment)
        entries.push_back(QByteArray::fromStdString(entry));
    return Process::outputFileIn(entries, variable);
}
} // namespace

void Process::holdOutputFiles(FilePath stdoutPath, FilePath stderrPath) {
    m_stdoutPath = std::move(stdoutPath);
    m_stderrPath = std::move(stderrPath);
}

std::optional<FilePath> Process::stdoutFilePath() const {
    return m_stdoutPath ? m_stdoutPath : outputFileOfEnvironment(m_environment, stdoutVariable);
}

std::optional<FilePath> Process::stderrFilePath() const {
    return m_stderrPath ? m_stderrPath : outputFileOfEnvironment(m_environment, stderrVariable);
}

namespace {
std::optional<QByteArray> readCapture(const std::optional<FilePath>& path) {
    return path ? readRegularFile(*path, std::numeric_limits<qint64>::max()) : std::nullopt;
}
} // namespace

// The writing ends were never held here (the child opened the files itself), so there is nothing to close
// before reading.
std::optional<QByteArray> Process::capturedOutputText() const {
    return readCapture(stdoutFilePath());
}

std::optional<QByteArray> Process::capturedErrorText() const {
    return readCapture(stderrFilePath());
}

} // namespace forgekit
