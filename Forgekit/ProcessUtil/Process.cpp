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
#include <linux/futex.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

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
    /// The child leads a session of its own (which makes it lead a group of its own too).
    bool ownSession = false;
    /// The folder the child enters; none to stay in this process's.
    const char* workingDirectory = nullptr;
    /// Where the child writes its own process id, in decimal and ended by a NUL (room for 12 bytes), into
    /// its environment; null for nothing.
    char* processIdDigits = nullptr;
    /// For standard input, output and error: `keepDescriptor`, `nullDevice` or a descriptor to copy there.
    int sources[3] = {keepDescriptor, keepDescriptor, keepDescriptor};
    /// The limit of open descriptors the child gets, where it differs from this process's.
    std::optional<rlimit> descriptorLimit;
    /// The signals the child gives their default action: those whose handling this process changed, as
    /// far as the kernel has not reset them already (see `changedSignals`).
    std::uint64_t resetSignals = ~std::uint64_t(0);
    /// The null device open in this process below `tableEnd`, for the child's standard input; -1 to open
    /// it in the child.
    int nullDevice = -1;
    /// Above 0: the child starts with this process's descriptor table shared, and first takes a table of its
    /// own that holds only the descriptors below this number (see `LaunchSlots`).
    int tableEnd = 0;
    /// Why the child could not run its program (set by the child, which then ends).
    int error = 0;
    /// The child could not take a table of its own (a kernel without close_range(2)'s unsharing).
    bool unshareFailed = false;
};

// A system call of a child that shares this process's memory: it gives the C error number as a negative
// result and leaves errno alone, for the child's errno is the launching thread's (which, where the launch
// does not wait for the child, goes on meanwhile).
long childCall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
    long result = number;
    register long fourth asm("r10") = d;
    asm volatile("syscall" : "+a"(result) : "D"(a), "S"(b), "d"(c), "r"(fourth) : "rcx", "r11", "memory");
    return result;
#else
    const long result = ::syscall(number, a, b, c, d);
    return result < 0 ? -errno : result;
#endif
}

[[noreturn]] void failChild(ChildSetup& setup, long result) {
    setup.error = static_cast<int>(-result);
    for (;;)
        childCall(SYS_exit_group, 127);
}

// Gives `signal` its default action in the child.
long resetInChild(int signal) {
#if defined(__x86_64__)
    // The kernel's own sigaction: handler, flags, restorer, mask.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    } action{SIG_DFL, 0, nullptr, 0};
    return childCall(SYS_rt_sigaction, signal, reinterpret_cast<long>(&action), 0, sizeof action.mask);
#else
    // Only where the launch waits for the child (see `cloneResettingHandlers`), so errno is free.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    return ::sigaction(signal, &defaultAction, nullptr) == 0 ? 0 : -errno;
#endif
}

// Writes the decimal `value` (not negative) and a NUL at `out` without the C library, which a child that
// shares this process's memory may not call.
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

int runChild(void* argument) {
    auto& setup = *static_cast<ChildSetup*>(argument);
    long result = 0;
    // A table of its own before anything else: the shared one is this process's, which its other threads use.
    // Only the descriptors below `tableEnd` are copied, so a start costs the same however many descriptors
    // this process holds (a pidfd for every item that runs).
    if (setup.tableEnd > 0 &&
        (result = childCall(SYS_close_range, setup.tableEnd, ~0U, CLOSE_RANGE_UNSHARE)) < 0) {
        setup.unshareFailed = true;
        failChild(setup, result);
    }
    // A handler of this program must never run in the child; an ignored signal or a mask inherited from
    // the launching thread would keep terminate() from working. Only the signals this process does not
    // leave at their default are touched. (SIGKILL, SIGSTOP and the C library's own signals refuse the
    // change, harmlessly.)
    for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
        if (setup.resetSignals & (std::uint64_t(1) << (signal - 1)))
            resetInChild(signal);
    }
    if (setup.ownGroup && (result = childCall(SYS_setpgid, 0, 0)) < 0)
        failChild(setup, result);
    if (setup.ownSession && (result = childCall(SYS_setsid)) < 0)
        failChild(setup, result);
    if (setup.workingDirectory &&
        (result = childCall(SYS_chdir, reinterpret_cast<long>(setup.workingDirectory))) < 0)
        failChild(setup, result);
    if (setup.processIdDigits)
        writeDecimal(setup.processIdDigits, childCall(SYS_getpid));
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
        int source = setup.sources[target];
        if (source == keepDescriptor)
            continue;
        if (source == nullDevice && target == STDIN_FILENO && setup.nullDevice >= 0) {
            source = setup.nullDevice;
        } else if (source == nullDevice) {
            const long opened = childCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"),
                                          (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (opened < 0)
                failChild(setup, opened);
            source = static_cast<int>(opened);
        }
        // The copy is open across the exec; so is a descriptor that landed on its place itself, once its
        // close-on-exec flag is cleared.
        result = source == target ? childCall(SYS_fcntl, target, F_SETFD, 0)
                                  : childCall(SYS_dup3, source, target, 0);
        if (result < 0)
            failChild(setup, result);
    }
    // The program gets its standard input, output and error and no other descriptor of this one, also none
    // that was opened without close-on-exec. (A kernel without close_range(2) leaves that to close-on-exec.)
    childCall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
    // Last: a lower limit than the descriptors this process holds would refuse the copies above.
    if (setup.descriptorLimit && (result = childCall(SYS_prlimit64, 0, RLIMIT_NOFILE,
                                                     reinterpret_cast<long>(&*setup.descriptorLimit), 0)) < 0)
        failChild(setup, result);
    const std::uint64_t none = 0;
    childCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    result = childCall(SYS_execve, reinterpret_cast<long>(setup.path), reinterpret_cast<long>(setup.argv),
                       reinterpret_cast<long>(setup.envp));
    failChild(setup, result);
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
        std::atomic<bool> taken{false};
        int fds[2] = {-1, -1};
        /// The stack of the child started with the set (see `ChildStart`).
        ChildStack stack;
    };

    static LaunchSlots& shared() {
        // Never destroyed: a start may run on another thread while the program ends.
        static auto* instance = new LaunchSlots;
        return *instance;
    }

    /// A free set, taken until `giveBack`; null when none is free or the kernel cannot unshare a table.
    Set* take() {
        if (!m_ready || !m_unsharing.load(std::memory_order_relaxed))
            return nullptr;
        for (Set& candidate : m_sets) {
            if (!candidate.taken.load(std::memory_order_relaxed) &&
                !candidate.taken.exchange(true, std::memory_order_acquire))
                return &candidate;
        }
        return nullptr;
    }
    /// Gives the set's descriptors the null device again, letting go of the files they held, and frees it.
    void giveBack(Set* set) {
        if (!set)
            return;
        for (const int fd : set->fds)
            release(fd);
        set->taken.store(false, std::memory_order_release);
    }
    /// One more than the highest descriptor of every set.
    int tableEnd() const { return m_tableEnd; }
    /// The null device opened for reading, below `tableEnd`; -1 when there is none.
    int nullInput() const { return m_nullInput; }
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
        m_nullInput = m_ready ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
        if (m_nullInput >= 0 && m_nullInput <= STDERR_FILENO) {
            const int moved = ::fcntl(m_nullInput, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(m_nullInput);
            m_nullInput = moved;
        }
        m_tableEnd = m_nullInput + 1;
        for (Set& set : m_sets) {
            for (int& fd : set.fds) {
                fd = m_ready ? ::fcntl(m_null, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : -1;
                m_ready = m_ready && fd >= 0;
                m_tableEnd = std::max(m_tableEnd, fd + 1);
            }
        }
    }

    int m_null = -1;
    int m_nullInput = -1;
    bool m_ready = false;
    int m_tableEnd = 0;
    std::atomic<bool> m_unsharing{true};
    // As many as the starts that may be under way at once without copying the whole table (see
    // `ChildStart`): a launch keeps a few of its children's starts open while it goes on.
    std::array<Set, 16> m_sets;
};

// The signals whose handling this process changed from the default, as the kernel shows them
// (/proc/self/status): one look per start, where asking for each signal would take 64 calls.
struct ChangedSignals {
    std::uint64_t ignored = ~std::uint64_t(0);
    std::uint64_t caught = ~std::uint64_t(0);
};

std::optional<std::uint64_t> maskAfter(std::string_view text, std::string_view label) {
    const std::size_t at = text.find(label);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::uint64_t mask = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + label.size(); i < text.size(); ++i) {
        const char c = text[i];
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0)
            break;
        mask = mask << 4 | std::uint64_t(value);
        ++digits;
    }
    return digits == 16 ? std::optional(mask) : std::nullopt;
}

// Every signal where the kernel cannot tell.
ChangedSignals changedSignals() {
    char text[4096];
    ChangedSignals changed;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return changed;
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length <= 0)
        return changed;
    const std::string_view status(text, static_cast<std::size_t>(length));
    const auto ignored = maskAfter(status, "\nSigIgn:\t");
    const auto caught = maskAfter(status, "\nSigCgt:\t");
    if (ignored && caught)
        changed = {*ignored, *caught};
    return changed;
}

std::int64_t bootTimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A moment since boot in clock ticks, as /proc gives a process's start.
quint64 ticksAt(std::int64_t nanoseconds) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    return static_cast<quint64>(nanoseconds / (1'000'000'000 / (ticksPerSecond > 0 ? ticksPerSecond : 100)));
}

#ifndef CLONE_CLEAR_SIGHAND
#define CLONE_CLEAR_SIGHAND 0x100000000ULL
#endif

struct CloneArguments {
    std::uint64_t flags;
    std::uint64_t pidfd;
    std::uint64_t childTid;
    std::uint64_t parentTid;
    std::uint64_t exitSignal;
    std::uint64_t stack;
    std::uint64_t stackSize;
    std::uint64_t tls;
};

// clone3(2) with `flags` and CLONE_CLEAR_SIGHAND, the child running `runChild(setup)` on the stack whose top
// is `top` and ending with what it returns; the pidfd goes to `pidfd`, and `childTid` is the child's word
// for CLONE_CHILD_CLEARTID. The kernel gives the child every
// handler at its default, so that no handler of this program can run on its stack. -1 with errno ENOSYS
// where it cannot be made so (then clone(2) serves).
pid_t cloneResettingHandlers(std::uint64_t flags, char* top, std::size_t size, ChildSetup* setup, int& pidfd,
                             std::atomic<std::int32_t>* childTid) {
#if defined(__x86_64__)
    CloneArguments arguments{};
    arguments.flags = flags | CLONE_CLEAR_SIGHAND;
    arguments.pidfd = reinterpret_cast<std::uintptr_t>(&pidfd);
    arguments.childTid = reinterpret_cast<std::uintptr_t>(childTid);
    arguments.exitSignal = SIGCHLD;
    arguments.stack = reinterpret_cast<std::uintptr_t>(top - size);
    arguments.stackSize = size;
    long result = SYS_clone3;
    // The child comes back from the call on its own stack, with the registers of the caller but for rax,
    // rcx and r11: it calls the function held in r12 with the argument in r13 and ends with its result.
    register int (*function)(void*) asm("r12") = runChild;
    register void* argument asm("r13") = setup;
    asm volatile("syscall\n\t"
                 "test %%rax, %%rax\n\t"
                 "jnz 1f\n\t"
                 "xor %%ebp, %%ebp\n\t"
                 "mov %%r13, %%rdi\n\t"
                 "call *%%r12\n\t"
                 "mov %%eax, %%edi\n\t"
                 "mov $60, %%eax\n\t"
                 "syscall\n\t"
                 "hlt\n\t"
                 "1:\n\t"
                 : "+a"(result)
                 : "D"(&arguments), "S"(sizeof arguments), "r"(function), "r"(argument)
                 : "rcx", "r11", "memory");
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return static_cast<pid_t>(result);
#else
    (void)flags, (void)top, (void)size, (void)setup, (void)pidfd, (void)childTid;
    errno = ENOSYS;
    return -1;
#endif
}

// Taken as the program loads (see `LaunchSlots`).
[[maybe_unused]] const LaunchSlots& launchSlotsAtLoad = LaunchSlots::shared();

// The start of one child: what it needs, which stays in place until the child has run its program or ended
// (it shares this process's memory until then), and what the start gave.
struct ChildStart {
    ChildSetup setup;
    std::string path;
    std::string workingDirectory;
    /// The environment entry that gets the child's process id, when one does.
    std::optional<std::size_t> processIdEntry;
    std::vector<std::string> argumentBytes;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    /// What the child's standard descriptors come from, as asked (`setup.sources` may name the set's).
    std::array<int, 3> sources{};
    /// The set whose descriptors and stack the child uses, when one was free.
    LaunchSlots::Set* set = nullptr;
    /// Not 0 while the child may still use this memory: the kernel clears it (and wakes its waiters) as
    /// the child runs its program or ends (CLONE_CHILD_CLEARTID).
    std::atomic<std::int32_t> present{0};
    pid_t pid = -1;
    int pidfd = -1;
    std::optional<quint64> startTicks;
    /// The signals this program ignores, when the caller read them already.
    std::optional<std::uint64_t> ignoredSignals;
    /// errno of a start that failed before the child was made.
    int error = 0;
};

// Waits until `start`'s child no longer uses this process's memory.
void awaitChildLeaving(ChildStart& start) {
    for (;;) {
        const std::int32_t present = start.present.load(std::memory_order_acquire);
        if (present == 0)
            return;
        ::syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&start.present), FUTEX_WAIT, present, nullptr,
                  nullptr, 0);
    }
}

// Begins the start of `start`'s child, as posix_spawn does but without waiting for the child where the
// kernel allows: the child shares this process's memory and, with a set of `LaunchSlots`, its descriptor
// table until it takes its own, and it is done with both once it runs its program; `finishChild` waits for
// that. The limit of open descriptors is among what the child is given.
void beginChild(ChildStart& start) {
    ChildSetup& setup = start.setup;
    std::copy(std::begin(setup.sources), std::end(setup.sources), start.sources.begin());
    LaunchSlots& reserved = LaunchSlots::shared();
    start.set = reserved.take();
    thread_local ChildStack ownStack;
    char* const top = start.set ? start.set->stack.top() : ownStack.top();
    if (!top) {
        start.error = errno;
        reserved.giveBack(std::exchange(start.set, nullptr));
        return;
    }
    // The files the child gets go onto the set's descriptors, below the end of the table it copies.
    if (start.set) {
        for (int target = STDOUT_FILENO; target <= STDERR_FILENO; ++target) {
            int& source = setup.sources[target];
            if (source < 0)
                continue;
            const int slot = start.set->fds[target - STDOUT_FILENO];
            if (::dup3(source, slot, O_CLOEXEC) != slot) {
                start.error = errno;
                reserved.giveBack(std::exchange(start.set, nullptr));
                return;
            }
            source = slot;
        }
        setup.tableEnd = reserved.tableEnd();
        setup.nullDevice = reserved.nullInput();
    }
    // Where the kernel resets the handlers itself, the child resets only what this process ignores.
    const std::uint64_t ignored = start.ignoredSignals ? *start.ignoredSignals : changedSignals().ignored;
    // No signal handler of this program may run on the child's stack while the child shares its memory.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    start.present.store(1, std::memory_order_relaxed);
    const std::uint64_t shared = CLONE_VM | CLONE_PIDFD | (start.set ? CLONE_FILES : 0);
    // With a stack of its own the child need not be waited for.
    setup.resetSignals = ignored;
    const std::int64_t before = bootTimeNanoseconds();
    pid_t pid = cloneResettingHandlers(shared | (start.set ? CLONE_CHILD_CLEARTID : CLONE_VFORK), top,
                                       ChildStack::size, &setup, start.pidfd, &start.present);
    bool waited = !start.set;
    if (pid < 0 && errno != EAGAIN && errno != ENOMEM) {
        const ChangedSignals changed = changedSignals();
        setup.resetSignals = changed.ignored | changed.caught;
        pid = ::clone(runChild, top, static_cast<int>(shared | CLONE_VFORK) | SIGCHLD, &setup, &start.pidfd);
        waited = true;
    }
    const std::int64_t after = bootTimeNanoseconds();
    start.error = pid < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0 || waited)
        start.present.store(0, std::memory_order_release);
    start.pid = pid;
    // The kernel notes a child's start within its clone: where nothing but that one tick lies between the
    // looks before and after, the child started in it.
    if (pid > 0 && ticksAt(before) == ticksAt(after))
        start.startTicks = ticksAt(before);
}

// Waits until `start`'s child runs its program, or has failed to. Gives its pid, or -1 with errno; a child
// that could not run its program has been reaped.
pid_t finishChild(ChildStart& start) {
    awaitChildLeaving(start);
    LaunchSlots& reserved = LaunchSlots::shared();
    reserved.giveBack(std::exchange(start.set, nullptr));
    ChildSetup& setup = start.setup;
    if (start.pid < 0) {
        errno = start.error;
        return -1;
    }
    if (setup.error != 0) {
        ::close(std::exchange(start.pidfd, -1));
        waitForChild(start.pid);
        if (setup.unshareFailed) {
            // An older kernel: this start and the later ones copy the table, as the child gets it whole.
            reserved.unsharingFailed();
            setup.error = 0;
            setup.unshareFailed = false;
            setup.tableEnd = 0;
            setup.nullDevice = -1;
            std::copy(start.sources.begin(), start.sources.end(), setup.sources);
            start.pid = -1;
            start.startTicks.reset();
            beginChild(start);
            return finishChild(start);
        }
        errno = setup.error;
        return -1;
    }
    return start.pid;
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

std::uint64_t Process::ignoredSignals() {
    return changedSignals().ignored;
}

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
    return startWithArgumentBytes(executable, std::move(arguments), std::move(environment), standardOutput,
                                  standardError, group)
        ->finish();
}

class StartingChild final : public Process::Starting {
public:
    StartingChild(FilePath executable, std::vector<std::string> arguments, bool ownGroup)
        : m_executable(std::move(executable))
        , m_arguments(std::move(arguments))
        , m_ownGroup(ownGroup) {}
    ~StartingChild() override {
        if (!m_finished)
            finish();
    }

    ChildStart start;

    void fail(int error) {
        m_finished = true;
        m_error = error;
    }
    bool settled() const override { return m_finished || start.present.load(std::memory_order_acquire) == 0; }
    std::shared_ptr<Process> finish() override {
        if (m_finished) {
            errno = m_error;
            return m_process;
        }
        m_finished = true;
        m_process = made();
        m_error = m_process ? 0 : errno;
        return m_process;
    }

private:
    std::shared_ptr<Process> made() {
        const pid_t pid = finishChild(start);
        if (pid < 0)
            return nullptr;
        PidFd pidfd = start.pidfd >= 0 ? PidFd(std::exchange(start.pidfd, -1)) : PidFd::open(pid);
        if (!pidfd.isValid()) {
            // Without a pidfd the child could not be watched safely: end it rather than leave it untracked.
            const int error = errno;
            kill(pid, SIGKILL);
            waitForChild(pid);
            errno = error;
            return nullptr;
        }
        // Nobody reaps the child before the waiter has it, so it still has its start (even if it ended
        // already).
        if (!start.startTicks)
            start.startTicks = processStartTicks(pid);
        // The entry as the child has it, its room for the digits cut at their end.
        if (start.processIdEntry) {
            std::string& entry = start.environment[*start.processIdEntry];
            entry.resize(std::char_traits<char>::length(entry.c_str()));
        }
        const int descriptor = pidfd.get();
        auto process =
            std::make_shared<Process>(Process::Token{}, pid, std::move(pidfd), start.startTicks, m_ownGroup,
                                      m_executable, std::move(m_arguments), std::move(start.environment));
        if (!ChildWaiter::shared().add(process, descriptor)) {
            process->sendSignal(SIGKILL);
            process->reap();
            errno = EAGAIN;
            return nullptr;
        }
        return process;
    }

    FilePath m_executable;
    std::vector<std::string> m_arguments;
    bool m_ownGroup = false;
    bool m_finished = false;
    int m_error = 0;
    std::shared_ptr<Process> m_process;
};

std::unique_ptr<Process::Starting>
Process::startWithArgumentBytes(const FilePath& executable, std::vector<std::string> arguments,
                                std::vector<std::string> environment, const ProcessOutput& standardOutput,
                                const ProcessOutput& standardError, ProcessGroup group,
                                std::optional<std::uint64_t> ignoredSignals) {
    ProcessStartOptions options;
    options.standardOutput = standardOutput;
    options.standardError = standardError;
    options.group = group;
    options.ignoredSignals = ignoredSignals;
    return startWithOptions(executable, std::move(arguments), std::move(environment), options);
}

std::unique_ptr<Process::Starting> Process::startWithOptions(const FilePath& executable,
                                                             std::vector<std::string> arguments,
                                                             std::vector<std::string> environment,
                                                             const ProcessStartOptions& options) {
    const bool ownGroup = options.group != ProcessGroup::inherited;
    auto starting = std::make_unique<StartingChild>(executable, arguments, ownGroup);
    ChildStart& start = starting->start;
    start.ignoredSignals = options.ignoredSignals;
    start.path = executable.native();
    start.argumentBytes.reserve(arguments.size() + 1);
    start.argumentBytes.push_back(options.firstArgument.value_or(executable.native()));
    for (auto& argument : arguments)
        start.argumentBytes.push_back(std::move(argument));
    for (auto& argument : start.argumentBytes)
        start.argv.push_back(argument.data());
    start.argv.push_back(nullptr);
    start.environment = std::move(environment);
    if (options.ownProcessIdVariable) {
        // Room for the digits, which the child writes as it starts.
        removeVariable(start.environment, *options.ownProcessIdVariable);
        start.environment.push_back(*options.ownProcessIdVariable + '=' + std::string(24, '\0'));
        start.processIdEntry = start.environment.size() - 1;
    }
    for (auto& entry : start.environment)
        start.envp.push_back(entry.data());
    start.envp.push_back(nullptr);

    ChildSetup& setup = start.setup;
    setup.path = start.path.c_str();
    setup.argv = start.argv.data();
    setup.envp = start.envp.data();
    setup.ownGroup = options.group == ProcessGroup::own;
    setup.ownSession = options.group == ProcessGroup::session;
    if (options.workingDirectory) {
        start.workingDirectory = options.workingDirectory->native();
        setup.workingDirectory = start.workingDirectory.c_str();
    }
    if (start.processIdEntry)
        setup.processIdDigits =
            start.environment[*start.processIdEntry].data() + options.ownProcessIdVariable->size() + 1;
    const auto outputFrom = outputSource(options.standardOutput);
    const auto errorFrom = outputSource(options.standardError);
    if (!outputFrom || !errorFrom) {
        starting->fail(EINVAL);
        return starting;
    }
    setup.sources[STDIN_FILENO] = ownGroup ? nullDevice : keepDescriptor;
    setup.sources[STDOUT_FILENO] = *outputFrom;
    setup.sources[STDERR_FILENO] = *errorFrom;
    setup.descriptorLimit = childDescriptorLimit();
    beginChild(start);
    return starting;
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
    return programEnvironment();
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
        m_shellStatus = result == 0 ? std::optional(forgekit::shellStatus(info)) : std::nullopt;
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

std::optional<int> Process::shellStatus() const {
    std::lock_guard lock(m_mutex);
    return m_shellStatus;
}

int shellStatus(const siginfo_t& info) {
    const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    return signalled ? 128 + info.si_status : info.si_status;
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
