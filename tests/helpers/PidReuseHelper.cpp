// A small program for the process table tests, run as the first process of a pid namespace of its own with
// its own /proc (`unshare -Urpf --mount-proc`), where it can choose the pid of its next child. It holds a
// child through the process table, ends it, has the kernel give the same pid to its next child, and checks
// that the handle of the first never takes the second for it nor signals it.
//
// Exits 0 when every check holds; 1 with the failed checks on standard error; 77 when the pid cannot be
// chosen here.

#include "platform/linux/LinuxProcessTable.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

pid_t startSleeper() {
    char program[] = "sleep";
    char seconds[] = "300";
    char* arguments[] = {program, seconds, nullptr};
    pid_t pid = -1;
    return ::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, arguments, environ) == 0 ? pid : -1;
}

// Clock ticks since boot, the unit of a process's start.
quint64 ticksNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return static_cast<quint64>(now.tv_sec) * static_cast<quint64>(perSecond) +
           static_cast<quint64>(now.tv_nsec) * static_cast<quint64>(perSecond) / 1'000'000'000u;
}

// The next process of this namespace gets `pid`.
bool chooseNextPid(pid_t pid) {
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(pid - 1);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

} // namespace

int main() {
    platform::LinuxProcessTable table;

    const pid_t first = startSleeper();
    if (first <= 0) {
        std::fprintf(stderr, "cannot start a child\n");
        return 1;
    }
    const auto started = table.snapshot();
    std::optional<quint64> ticks;
    for (const auto& process : started) {
        if (process.pid == first)
            ticks = process.startTicks;
    }
    check(ticks.has_value(), "the snapshot shows the child");
    if (!ticks)
        return 1;
    const auto held = table.hold(first, *ticks);
    check(held != nullptr, "the child is held");
    if (!held)
        return 1;

    check(held->sendSignal(SIGKILL), "the held child is signalled");
    ::waitpid(first, nullptr, 0);
    // A later start, so that the start tells the two apart as well.
    while (ticksNow() <= *ticks + 1)
        ::usleep(2000);
    if (!chooseNextPid(first)) {
        std::fprintf(stderr, "cannot choose the next pid here\n");
        return 77;
    }
    const pid_t second = startSleeper();
    if (second != first) {
        std::fprintf(stderr, "the pid was not reused (%d, then %d)\n", first, second);
        if (second > 0) {
            ::kill(second, SIGKILL);
            ::waitpid(second, nullptr, 0);
        }
        return 77;
    }

    check(held->hasEnded(), "the handle sees its process ended");
    check(!held->sendSignal(SIGKILL), "the handle refuses to signal");
    check(!held->sendSignal(0), "the handle does not reach the new process");
    int status = 0;
    check(::waitpid(second, &status, WNOHANG) == 0, "the new process still runs");
    check(table.hold(first, *ticks) == nullptr, "the old start does not hold the new process");
    const auto now = table.hold(first, std::nullopt);
    check(now != nullptr && now->startTicks() != *ticks, "the new process is held with its own start");

    ::kill(second, SIGKILL);
    ::waitpid(second, nullptr, 0);
    return failures == 0 ? 0 : 1;
}
