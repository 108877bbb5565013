// Launches short commands through launchCapturingOutput and through a bare posix_spawn loop, and prints how
// much the capture folder, the output files and the pidfd waiter cost on top of the spawn itself. With
// `held`, the benchmark first opens that many descriptors, as a program holds a pidfd for every running item:
// a start should cost the same with them as without. Run by hand: ProcessLaunchBench [count] [rounds] [held]

#include "Forgekit/ProcessUtil/ProcessRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace forgekit;
using Clock = std::chrono::steady_clock;

namespace {

const char* const command = "/bin/true";

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The CPU time of this thread so far, in milliseconds: the launching side of each start (the child's own work
// before its exec is the child's).
double threadCpuMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

double launchCpuMs = 0;
double launchWallMs = 0;

double capturedRound(int count) {
    const auto start = Clock::now();
    const double cpu = threadCpuMilliseconds();
    std::vector<ProcessPtr> processes;
    processes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto process = launchCapturingOutput(FilePath(command), {});
        if (!process) {
            std::fprintf(stderr, "launch %d failed\n", i);
            std::exit(1);
        }
        processes.push_back(std::move(process));
    }
    launchCpuMs = threadCpuMilliseconds() - cpu;
    launchWallMs = milliseconds(Clock::now() - start);
    for (auto& process : processes)
        process->waitUntilExit();
    return milliseconds(Clock::now() - start);
}

double bareRound(int count) {
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    pids.reserve(static_cast<std::size_t>(count));
    char* argv[] = {const_cast<char*>(command), nullptr};
    for (int i = 0; i < count; ++i) {
        pid_t pid = -1;
        if (posix_spawn(&pid, command, nullptr, nullptr, argv, environ) != 0) {
            std::fprintf(stderr, "spawn %d failed\n", i);
            std::exit(1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    return milliseconds(Clock::now() - start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int held = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    for (int i = 0; i < held; ++i) {
        if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) {
            std::perror("open");
            return 1;
        }
    }

    // Capture folders go into a scratch folder that is removed afterwards.
    const char* configured = std::getenv("TMPDIR");
    std::string scratch =
        std::string(configured && *configured ? configured : "/tmp") + "/process-bench-XXXXXX";
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("TMPDIR", scratch.c_str(), 1);

    std::vector<double> captured;
    std::vector<double> capturedCpu;
    std::vector<double> capturedLaunch;
    std::vector<double> bare;
    for (int round = 0; round < rounds; ++round) {
        captured.push_back(capturedRound(count));
        capturedCpu.push_back(launchCpuMs);
        capturedLaunch.push_back(launchWallMs);
        bare.push_back(bareRound(count));
    }
    std::filesystem::remove_all(scratch);

    const double capturedMs = median(captured);
    const double bareMs = median(bare);
    std::printf("%d x %s, median of %d rounds, %d descriptors held\n", count, command, rounds, held);
    std::printf("launchCapturingOutput + wait: %9.2f ms (%.3f ms per command)\n", capturedMs,
                capturedMs / count);
    std::printf("  of it the launches alone: %.3f ms per command, the launching thread's CPU %.3f ms\n",
                median(capturedLaunch) / count, median(capturedCpu) / count);
    std::printf("bare posix_spawn + waitpid:   %9.2f ms (%.3f ms per command)\n", bareMs, bareMs / count);
    std::printf("ratio: %.2f\n", capturedMs / bareMs);
    return 0;
}
