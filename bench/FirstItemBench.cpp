// How soon the real program starts the first item at a start at login. Each run starts the program as the
// login agent does (login=true, both delays 0) with a HOME and XDG folders of its own, over a folder of N
// scripts that each note when they began and then wait; it prints how long after the program was spawned the
// first and the last item began. Beside each run, the same folder started by a plain shell loop. Run by hand:
//   FirstItemBench [--runs R] [--program PATH]... [--static] [--busy] [N]
// (defaults: 5 runs, N = 100, the build's program). With --static each item is a copy of StampItem, a static
// program that notes its begin in one write: the cheapest item there is, so that what is measured is the
// starting alone. With --busy every processor is kept busy meanwhile by `stress-ng --cpu $(nproc)`, as at a
// login where the desktop's own programs start (install it first: apt-get install stress-ng); the program
// and the loop then start without waiting for a quiet machine.
// Several programs (say a build before a change and one after) take turns within each run, side by side.
// Before each run the program is started once by hand and ended, as a user who set it up did, so that its
// settings and its login agent's entry exist. The program runs in a session of its own, and the shell loop in
// a process group of its own: at the end of each round every process of that session or group (the items
// included, stamped or not) is ended and reaped, so that no round meets the processes of another. Each
// round's items stamp into a folder of the round's own, so that a late stamp of one never counts in the next.
// Each start (the program's and the loop's) waits for a quiet machine first, and is the moment just before it
// is spawned; an item's begin is the moment its script has replaced itself by this benchmark in its stamp
// mode, so it includes the shell's own start (about 1 ms). Each run also prints the CPU time that the program
// (every thread) and the loop's shell had used when every item had begun. With DISPLAY set the program runs
// on that X server, else offscreen; D-Bus is the caller's session bus. Where the program's time before the
// first item goes: give as --program a script that runs the program under valgrind when login=true (the start
// by hand before each run goes unmeasured), with
//   valgrind --tool=callgrind --separate-threads=yes --dump-before='dawnbox::ItemLauncher::start*' PROGRAM
// and read the main thread's first dump with callgrind_annotate --inclusive=yes.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The stamp mode: notes the moment in `file` (whole, through a rename), then waits until it is killed, as an
// item that runs on.
int stamp(const char* file) {
    const std::int64_t now = monotonicNanoseconds();
    const std::string temporary = std::string(file) + ".part";
    if (FILE* out = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(out, "%lld\n", static_cast<long long>(now));
        std::fclose(out);
        std::rename(temporary.c_str(), file);
    }
    for (;;)
        pause();
}

std::string loadAverage() {
    std::string text;
    if (FILE* in = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, in))
            text = buffer;
        std::fclose(in);
    }
    const auto space = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return text.substr(0, space);
}

bool writeFile(const std::string& path, const std::string& content, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return written;
}

int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

// Where the shell loop's items stamp (the program's items, without it, stamp into the program's folder).
constexpr const char* stampsVariable = "FIRST_ITEM_STAMPS";

// The moments (nanoseconds) that the items of one round noted in `folder`.
std::vector<std::int64_t> readStamps(const std::string& folder) {
    std::vector<std::int64_t> moments;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return moments;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.starts_with('.') || name.ends_with(".part"))
            continue;
        long long moment = 0;
        if (FILE* in = std::fopen((folder + '/' + name).c_str(), "r")) {
            if (std::fscanf(in, "%lld", &moment) == 1)
                moments.push_back(moment);
            std::fclose(in);
        }
    }
    ::closedir(directory);
    return moments;
}

// Waits until the machine is quiet: at most two tasks runnable (this benchmark one of them) at three looks in
// a row 10 ms apart, for at most 5 s. The end of a round leaves work behind for a moment (a thousand
// processes are torn down), which a start at login does not meet.
bool busyMachine = false;

void awaitQuiet() {
    if (busyMachine)
        return;
    const std::int64_t deadline = monotonicNanoseconds() + 5'000'000'000;
    int quietLooks = 0;
    while (quietLooks < 3 && monotonicNanoseconds() < deadline) {
        int runnable = 0;
        if (FILE* in = std::fopen("/proc/loadavg", "r")) {
            double ignored = 0;
            if (std::fscanf(in, "%lf %lf %lf %d", &ignored, &ignored, &ignored, &runnable) != 4)
                runnable = 0;
            std::fclose(in);
        }
        quietLooks = runnable <= 2 ? quietLooks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits until `count` items have noted their begin, or `seconds` have passed.
std::vector<std::int64_t> awaitStamps(const std::string& folder, std::size_t count, int seconds) {
    const std::int64_t deadline = monotonicNanoseconds() + std::int64_t(seconds) * 1'000'000'000;
    for (;;) {
        auto moments = readStamps(folder);
        if (moments.size() >= count || monotonicNanoseconds() > deadline)
            return moments;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The processes whose session (or, without `session`, process group) is `leader`'s, from their stat files:
// "pid (name) state ppid pgrp session ...": the live ones, and how many are zombies.
struct Members {
    std::vector<pid_t> live;
    std::size_t zombies = 0;
};
Members membersOf(pid_t leader, bool session) {
    Members members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        char text[1024] = {};
        const int fd =
            ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t length = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        const char* close = length > 0 ? std::strrchr(text, ')') : nullptr;
        char state = 0;
        int parent = 0, group = 0, sessionId = 0;
        if (!close || std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &sessionId) != 4)
            continue;
        if ((session ? sessionId : group) != leader)
            continue;
        if (state == 'Z')
            ++members.zombies;
        else
            members.live.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// Kills every process of `leader`'s session (or process group) until none is left, and waits until their
// reaper has reaped them, for at most 10 s. A zombie is still in the process table: a thousand of them would
// cost the next round's program a reading of each when it looks for the items that run already, which no
// start at login meets.
void endAll(pid_t leader, bool session) {
    const std::int64_t deadline = monotonicNanoseconds() + 10'000'000'000;
    for (;;) {
        const auto members = membersOf(leader, session);
        if (members.live.empty() && members.zombies == 0)
            return;
        if (monotonicNanoseconds() > deadline) {
            std::fprintf(stderr, "%zu processes of the round could not be ended, %zu not reaped\n",
                         members.live.size(), members.zombies);
            return;
        }
        for (const pid_t pid : members.live)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends the program and reaps it (forcefully after 5 s).
void endProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < 500; ++waited) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Spawns the command in a session of its own, or with `group` in a process group of its own.
enum class Leads { session, group };
std::optional<pid_t> spawn(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::string& logFile,
                           Leads leads) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (leads == Leads::session) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    } else {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    return pid;
}

struct Result {
    double firstMs = -1;
    double lastMs = -1;
    std::size_t started = 0;
    /// The CPU time of the program (every thread) or of the loop's shell, until every item had begun.
    double cpuMs = -1;
};

// The CPU time (user and system, every thread) that the process `pid` has used so far, from its stat file:
// fields 14 and 15 of proc(5), after the command name.
double processCpuMilliseconds(pid_t pid) {
    char text[1024] = {};
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* close = length > 0 ? std::strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!close ||
        std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double millisecondsFrom(std::int64_t start, std::int64_t moment) {
    return static_cast<double>(moment - start) / 1e6;
}

class Run {
public:
    Run(const std::string& self, int count, const std::string& stampItem)
        : m_count(count) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dawnbox-first-item-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        for (const char* folder : {"/home", "/home/Startup", "/config", "/data", "/cache", "/state", "/tmp",
                                   "/program-stamps", "/loop-stamps"})
            ::mkdir((m_root + folder).c_str(), 0700);
        // The runtime folder is a tmpfs on a desktop (/run/user/UID): /dev/shm stands in for it.
        std::string runtime = "/dev/shm/dawnbox-first-item-XXXXXX";
        m_runtime = mkdtemp(runtime.data()) ? runtime : m_root + "/runtime";
        ::mkdir(m_runtime.c_str(), 0700);
        std::string binary;
        if (!stampItem.empty()) {
            if (FILE* in = std::fopen(stampItem.c_str(), "rb")) {
                char buffer[65536];
                std::size_t read = 0;
                while ((read = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                    binary.append(buffer, read);
                std::fclose(in);
            }
            if (binary.empty()) {
                m_root.clear();
                return;
            }
        }
        for (int index = 0; index < count; ++index) {
            char name[32];
            std::snprintf(name, sizeof name, "item-%04d", index);
            if (!binary.empty()) {
                writeFile(m_root + "/home/Startup/" + name, binary, 0700);
                continue;
            }
            // The program's items stamp into its folder; the shell loop names its own in the environment.
            const std::string script = "#!/bin/sh\nexec '" + self + "' --stamp \"${" + stampsVariable + ":-" +
                                       m_root + "/program-stamps}/" + name + "\"\n";
            writeFile(m_root + "/home/Startup/" + name + ".sh", script, 0700);
        }
    }
    ~Run() {
        if (!m_root.empty())
            ::nftw(m_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        if (!m_runtime.empty())
            ::nftw(m_runtime.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    bool valid() const { return !m_root.empty(); }

    Result program(const std::string& path) {
        std::vector<std::string> environment = {
            "HOME=" + m_root + "/home",
            "XDG_CONFIG_HOME=" + m_root + "/config",
            "XDG_DATA_HOME=" + m_root + "/data",
            "XDG_CACHE_HOME=" + m_root + "/cache",
            "XDG_STATE_HOME=" + m_root + "/state",
            "XDG_RUNTIME_DIR=" + m_runtime,
            "TMPDIR=" + m_root + "/tmp",
            "SHELL=/bin/sh",
            "QT_FORCE_STDERR_LOGGING=1",
            std::string(stampsVariable) + '=' + m_root + "/program-stamps",
        };
        for (const char* name :
             {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + '=' + value);
        }
        if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
            environment.push_back("QT_QPA_PLATFORM=offscreen");
        // As at a real login, the program has run before: its settings and its login agent's entry exist.
        // A start by hand launches nothing; it ends once it has written the entry.
        const std::string entry = m_root + "/config/autostart/com.quietforge.Dawnbox.desktop";
        if (const auto earlier = spawn({path}, environment, m_root + "/program.log", Leads::session)) {
            const std::int64_t deadline = monotonicNanoseconds() + 30'000'000'000;
            while (::access(entry.c_str(), F_OK) != 0 && monotonicNanoseconds() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Past the entry the signal handlers are in place.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            endProgram(*earlier);
            endAll(*earlier, true);
        }
        environment.push_back("login=true");
        awaitQuiet();
        const std::int64_t start = monotonicNanoseconds();
        const auto pid = spawn({path}, environment, m_root + "/program.log", Leads::session);
        if (!pid)
            return {};
        const auto stamps = awaitStamps(m_root + "/program-stamps", static_cast<std::size_t>(m_count), 60);
        const double cpu = processCpuMilliseconds(*pid);
        // The program first, so that it starts nothing more; then its items, stamped or not.
        endProgram(*pid);
        endAll(*pid, true);
        Result result = summarise(start, stamps);
        result.cpuMs = cpu;
        return result;
    }

    // The same items, started by `/bin/sh` one after the other in the background, in name order.
    Result shellLoop() {
        const std::string folder = m_root + "/loop-stamps";
        const std::string loop = "for item in '" + m_root + "/home/Startup'/*; do \"$item\" & done";
        awaitQuiet();
        const std::int64_t start = monotonicNanoseconds();
        const auto pid =
            spawn({"/bin/sh", "-c", loop}, {"PATH=/usr/bin:/bin", std::string(stampsVariable) + '=' + folder},
                  m_root + "/loop.log", Leads::group);
        if (!pid)
            return {};
        const auto stamps = awaitStamps(folder, static_cast<std::size_t>(m_count), 60);
        // The shell's own CPU time (its items are its children, not waited for).
        rusage usage{};
        ::wait4(*pid, nullptr, 0, &usage);
        endAll(*pid, false);
        Result result = summarise(start, stamps);
        result.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        return result;
    }

private:
    static Result summarise(std::int64_t start, const std::vector<std::int64_t>& moments) {
        Result result;
        result.started = moments.size();
        if (moments.empty())
            return result;
        const auto [first, last] = std::minmax_element(moments.begin(), moments.end());
        result.firstMs = millisecondsFrom(start, *first);
        result.lastMs = millisecondsFrom(start, *last);
        return result;
    }

    int m_count = 0;
    std::string m_root;
    std::string m_runtime;
};

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printSeries(const char* what, std::vector<double> values) {
    if (values.empty())
        return;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-32s median %7.1f ms, min %7.1f ms, max %7.1f ms\n", what, median(values), *low, *high);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--stamp") == 0)
        return stamp(argv[2]);

    int runs = 5;
    int count = 100;
    std::vector<std::string> programs;
    std::string stampItem;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--static") == 0) {
            stampItem = STAMP_ITEM;
        } else if (std::strcmp(argv[index], "--busy") == 0) {
            busyMachine = true;
        } else if (std::strcmp(argv[index], "--runs") == 0 && index + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++index]));
        } else if (std::strcmp(argv[index], "--program") == 0 && index + 1 < argc) {
            programs.push_back(argv[++index]);
        } else if (std::atoi(argv[index]) > 0) {
            count = std::atoi(argv[index]);
        } else {
            std::fprintf(stderr, "usage: %s [--runs R] [--program PATH]... [--static] [--busy] [N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (programs.empty())
        programs.push_back(DAWNBOX_PROGRAM);
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "cannot tell where this benchmark is\n");
        return 1;
    }

    // Every processor busy, at the lowest priority among the benchmark's processes' peers: as the desktop's
    // own programs at a login.
    std::optional<pid_t> stress;
    if (busyMachine) {
        const std::string processors = std::to_string(std::thread::hardware_concurrency());
        stress = spawn({"/usr/bin/stress-ng", "--cpu", processors, "--quiet"}, {"PATH=/usr/bin:/bin"},
                       "/dev/null", Leads::group);
        if (!stress || ::access("/usr/bin/stress-ng", X_OK) != 0) {
            std::fprintf(stderr, "--busy needs stress-ng (apt-get install stress-ng)\n");
            return 1;
        }
        // Until the load shows.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    std::printf("%d runs of %d %s items at a start at login%s; load average before: %s\n", runs, count,
                stampItem.empty() ? "script" : "static", busyMachine ? ", every processor busy" : "",
                loadAverage().c_str());
    struct Series {
        std::vector<double> firsts, lasts, loopFirsts, loopLasts, ratios, cpus, loopCpus, spreads,
            loopSpreads, lastRatios, spreadRatios;
    };
    std::vector<Series> series(programs.size());
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        // The programs take turns within each run, so that they meet the same load.
        for (std::size_t which = 0; which < programs.size(); ++which) {
            Run folder(self, count, stampItem);
            if (!folder.valid()) {
                std::fprintf(stderr, "cannot create a temporary folder\n");
                return 1;
            }
            const Result result = folder.program(programs[which]);
            const Result loop = folder.shellLoop();
            std::printf("run %d, program %zu: first item after %7.1f ms, all %zu after %7.1f ms, CPU %7.1f "
                        "ms   (shell "
                        "loop: first %6.1f ms, all %zu after %7.1f ms, CPU %6.1f ms; load %s)\n",
                        run, which + 1, result.firstMs, result.started, result.lastMs, result.cpuMs,
                        loop.firstMs, loop.started, loop.lastMs, loop.cpuMs, loadAverage().c_str());
            std::fflush(stdout);
            if (result.started != static_cast<std::size_t>(count)) {
                ++failures;
                continue;
            }
            Series& into = series[which];
            into.firsts.push_back(result.firstMs);
            into.lasts.push_back(result.lastMs);
            into.loopFirsts.push_back(loop.firstMs);
            into.loopLasts.push_back(loop.lastMs);
            into.cpus.push_back(result.cpuMs / count);
            into.loopCpus.push_back(loop.cpuMs / count);
            if (loop.firstMs > 0)
                into.ratios.push_back(result.firstMs / loop.firstMs);
            into.spreads.push_back(result.lastMs - result.firstMs);
            into.loopSpreads.push_back(loop.lastMs - loop.firstMs);
            if (loop.lastMs > 0)
                into.lastRatios.push_back(result.lastMs / loop.lastMs);
            if (loop.lastMs - loop.firstMs > 0)
                into.spreadRatios.push_back((result.lastMs - result.firstMs) / (loop.lastMs - loop.firstMs));
        }
    }
    for (std::size_t which = 0; which < programs.size(); ++which) {
        const Series& done = series[which];
        std::printf("program %zu: %s\n", which + 1, programs[which].c_str());
        printSeries("  program, first item:", done.firsts);
        printSeries("  program, every item:", done.lasts);
        printSeries("  shell loop, first item:", done.loopFirsts);
        printSeries("  shell loop, every item:", done.loopLasts);
        printSeries("  program, first to last item:", done.spreads);
        printSeries("  shell loop, first to last item:", done.loopSpreads);
        if (!done.lastRatios.empty())
            std::printf("  every item against the shell loop of the same run: median %.2fx; first to last "
                        "item: median %.2fx\n",
                        median(done.lastRatios), median(done.spreadRatios));
        if (!done.cpus.empty())
            std::printf("  CPU per item until every item began: program median %.3f ms, shell loop %.3f ms\n",
                        median(done.cpus), median(done.loopCpus));
        if (!done.ratios.empty())
            std::printf("  first item against the shell loop of the same run: median %.2fx\n",
                        median(done.ratios));
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    if (stress) {
        ::kill(-*stress, SIGKILL);
        ::waitpid(*stress, nullptr, 0);
    }
    return failures == 0 ? 0 : 1;
}
