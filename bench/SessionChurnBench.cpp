// A long session, compressed: the real program, started as at a login (login=true, no delays), over a folder
// of scripts kept alive that print a few lines (one of them 64 KB) and end after some seconds, half of them
// with a failure, while a loop adds a script and removes the one it added before every second and renames
// one item every ten. Beside it, in the same run, the same program over the same number of scripts that run
// on and never end (the cheapest honest peer: a session where nothing churns). Every sample it prints, for
// each: the resident memory (VmRSS; for the churned one also its anonymous part, RssAnon, the heaps without
// the libraries' pages, which come and go with the page cache) and the capture folders ("dawnbox-XXXXXX")
// left in its temporary folder and in its cache's output folder; at the end, the least-squares slopes of the
// resident memory after the warm-up in KB an hour (with their standard errors), the most capture folders seen
// against the bound (the kept runs of each item plus one running), and the runs the churn made (capture
// folders ever seen). Run by hand:
//   SessionChurnBench [--seconds S] [--warmup W] [--sample T] [--items N] [--window] [--program PATH]
//   (defaults: 900 s, 300 s, 10 s, 40 items, the window closed, the build's program)
// The program runs offscreen unless DISPLAY is set; each instance has a HOME, XDG folders and TMPDIR of its
// own. Heap profile of the churn: --program a script that runs `heaptrack PROGRAM "$@"`.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int keptRuns = 5;

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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

// The names in `folder` that begin with `prefix`.
std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            if (std::string(entry->d_name).starts_with(prefix))
                names.push_back(entry->d_name);
        }
        ::closedir(directory);
    }
    return names;
}

struct Resident {
    long all = -1;
    long anonymous = -1;
};

// The resident memory of `pid` in KB, all of it and its anonymous part; -1 when it is gone.
Resident residentKilobytes(pid_t pid) {
    Resident resident;
    FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!in)
        return resident;
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        long kilobytes = 0;
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            resident.all = kilobytes;
        else if (std::sscanf(line, "RssAnon: %ld kB", &kilobytes) == 1)
            resident.anonymous = kilobytes;
    }
    std::fclose(in);
    if (resident.anonymous < 0)
        resident.all = -1;
    return resident;
}

std::optional<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& environment,
                                  const std::string& logFile) {
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    return pid;
}

// The live processes of the session `leader` leads, from their stat files ("pid (name) state ppid pgrp
// session ..."): the items lead process groups of their own, but stay in the program's session.
std::vector<pid_t> sessionMembers(pid_t leader) {
    std::vector<pid_t> members;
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
        int parent = 0, group = 0, session = 0;
        if (close && std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &session) == 4 &&
            session == leader && state != 'Z')
            members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// Ends the program (SIGTERM, SIGKILL after 5 s) and then every process left in its session, its items
// included.
void endSession(pid_t leader) {
    ::kill(leader, SIGTERM);
    for (int waited = 0; waited < 500 && ::waitpid(leader, nullptr, WNOHANG) != leader; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
    for (int round = 0; round < 100; ++round) {
        const auto members = sessionMembers(leader);
        if (members.empty())
            return;
        for (const pid_t pid : members)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One instance of the program with folders of its own.
class Session {
public:
    Session(const std::string& name, int items, bool churn, bool window)
        : m_churn(churn) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/churn-bench-" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        for (const char* folder : {"/home", "/home/Startup", "/config", "/config/com.quietforge.Dawnbox",
                                   "/data", "/cache", "/state", "/tmp", "/runtime"})
            ::mkdir((m_root + folder).c_str(), 0700);
        std::string keepAlive, modes;
        for (int index = 0; index < items; ++index) {
            char file[64];
            std::snprintf(file, sizeof file, "item-%03d.sh", index);
            const std::string path = m_root + "/home/Startup/" + file;
            std::string script = "#!/bin/sh\necho started\necho some output\n";
            if (!churn) {
                script += "exec sleep 100000\n";
            } else {
                if (index == 0)
                    script += "head -c 65536 /dev/zero | tr '\\0' x\n";
                // Six to nine seconds, so that the crash-loop guard (more than five ends in 30 s) never
                // holds an item back.
                script += "sleep " + std::to_string(6 + index % 4) + "\n";
                script += index % 2 ? "echo failing >&2\nexit 1\n" : "exit 0\n";
            }
            writeFile(path, script, 0700);
            keepAlive += std::string(keepAlive.empty() ? "" : ", ") + "\"" + path + "\": true";
            modes += std::string(modes.empty() ? "" : ", ") + "\"" + path + "\": \"always\"";
        }
        const std::string settings =
            "{\"startupDelay\": 0, \"delayBetweenItems\": 0, \"showWindowAtStartup\": " +
            std::string(window ? "true" : "false") + ", \"keepAlive\": {" + keepAlive +
            "}, \"keepAliveMode\": {" + modes + "}}\n";
        writeFile(m_root + "/config/com.quietforge.Dawnbox/settings.json", settings, 0600);
    }
    ~Session() {
        if (m_pid)
            endSession(*m_pid);
        if (!m_root.empty())
            ::nftw(m_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    bool valid() const { return !m_root.empty(); }

    bool start(const std::string& program) {
        std::vector<std::string> environment = {
            "HOME=" + m_root + "/home",
            "XDG_CONFIG_HOME=" + m_root + "/config",
            "XDG_DATA_HOME=" + m_root + "/data",
            "XDG_CACHE_HOME=" + m_root + "/cache",
            "XDG_STATE_HOME=" + m_root + "/state",
            "XDG_RUNTIME_DIR=" + m_root + "/runtime",
            "TMPDIR=" + m_root + "/tmp",
            "SHELL=/bin/sh",
            "QT_FORCE_STDERR_LOGGING=1",
            "login=true",
        };
        for (const char* name :
             {"PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"}) {
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + '=' + value);
        }
        if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
            environment.push_back("QT_QPA_PLATFORM=offscreen");
        m_pid = spawnProgram(program, environment, m_root + "/program.log");
        return m_pid.has_value();
    }

    // One step of the churn, at second `second` of the run: a new script, the one before it removed; every
    // tenth second an item renamed (back and forth).
    void churn(long second) {
        if (!m_churn)
            return;
        const std::string folder = m_root + "/home/Startup/";
        const std::string added = folder + "churn-" + std::to_string(second) + ".sh";
        writeFile(added, "#!/bin/sh\necho added\n", 0700);
        if (!m_lastAdded.empty())
            ::unlink(m_lastAdded.c_str());
        m_lastAdded = added;
        // A kept-alive item renamed, back and forth: its run goes to the item of the new name.
        if (second % 10 == 0 && second > 0) {
            const std::string a = folder + "item-001.sh", b = folder + "item-001-renamed.sh";
            if (::access(a.c_str(), F_OK) == 0)
                ::rename(a.c_str(), b.c_str());
            else
                ::rename(b.c_str(), a.c_str());
        }
    }

    Resident resident() const { return m_pid ? residentKilobytes(*m_pid) : Resident{}; }
    // The capture folders now; each is noted, to count those that the samples saw.
    std::size_t captureFolders() {
        std::size_t count = 0;
        for (const std::string& place : {m_root + "/tmp", m_root + "/cache/dawnbox/output"}) {
            for (const auto& name : namesIn(place, "dawnbox-")) {
                if (name.size() != std::strlen("dawnbox-XXXXXX"))
                    continue;
                ++count;
                m_seen.insert(std::lower_bound(m_seen.begin(), m_seen.end(), name), name);
                m_seen.erase(std::unique(m_seen.begin(), m_seen.end()), m_seen.end());
            }
        }
        return count;
    }
    std::size_t runsSeen() const { return m_seen.size(); }

private:
    bool m_churn = false;
    std::string m_root;
    std::optional<pid_t> m_pid;
    std::string m_lastAdded;
    std::vector<std::string> m_seen;
};

struct Fit {
    double slope = 0;
    double standardError = 0;
};

// The least-squares line through (x, y): its slope and that slope's standard error.
Fit leastSquares(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    if (n < 3)
        return {};
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= double(n);
    meanY /= double(n);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    Fit fit;
    fit.slope = sxy / sxx;
    double residuals = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = y[i] - (meanY + fit.slope * (x[i] - meanX));
        residuals += r * r;
    }
    fit.standardError = std::sqrt(residuals / double(n - 2) / sxx);
    return fit;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 900, warmup = 300, sample = 10;
    int items = 40;
    bool window = false;
    std::string program = DAWNBOX_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--seconds" && hasValue)
            seconds = std::atof(argv[++i]);
        else if (argument == "--warmup" && hasValue)
            warmup = std::atof(argv[++i]);
        else if (argument == "--sample" && hasValue)
            sample = std::atof(argv[++i]);
        else if (argument == "--items" && hasValue)
            items = std::atoi(argv[++i]);
        else if (argument == "--window")
            window = true;
        else if (argument == "--program" && hasValue)
            program = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--warmup W] [--sample T] [--items N] [--window] "
                         "[--program PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    Session churned("churn", items, true, window);
    Session quiet("quiet", items, false, window);
    if (!churned.valid() || !quiet.valid() || !churned.start(program) || !quiet.start(program)) {
        std::fprintf(stderr, "cannot set up or start %s\n", program.c_str());
        return 1;
    }
    std::printf("%d items kept alive (run 6-9 s), a script added and removed every second, one renamed every "
                "10 s; beside it %d items that never end\n",
                items, items);
    std::printf("%8s %14s %14s %10s %14s\n", "seconds", "churn RSS KB", "of it anon KB", "folders",
                "quiet RSS KB");
    const double start = secondsNow();
    double nextSample = 0;
    long second = 0;
    std::size_t mostFolders = 0;
    std::vector<double> times, churnRss, churnAnonymous, quietRss;
    while (secondsNow() - start < seconds) {
        const double elapsed = secondsNow() - start;
        if (elapsed >= double(second)) {
            churned.churn(second);
            ++second;
        }
        if (elapsed >= nextSample) {
            const Resident a = churned.resident(), b = quiet.resident();
            const std::size_t folders = churned.captureFolders();
            if (a.all < 0 || b.all < 0) {
                std::fprintf(stderr, "a program has ended\n");
                return 1;
            }
            mostFolders = std::max(mostFolders, folders);
            std::printf("%8.0f %14ld %14ld %10zu %14ld\n", elapsed, a.all, a.anonymous, folders, b.all);
            std::fflush(stdout);
            if (elapsed >= warmup) {
                times.push_back(elapsed / 3600.0);
                churnRss.push_back(double(a.all));
                churnAnonymous.push_back(double(a.anonymous));
                quietRss.push_back(double(b.all));
            }
            nextSample += sample;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Fit churnFit = leastSquares(times, churnRss);
    const Fit churnAnonymousFit = leastSquares(times, churnAnonymous);
    const Fit quietFit = leastSquares(times, quietRss);
    std::printf("capture folders: at most %zu seen, bound %d (%d kept runs + 1 running per item); %zu "
                "distinct ones sampled\n",
                mostFolders, items * (keptRuns + 1), keptRuns, churned.runsSeen());
    std::printf(
        "resident memory after %.0f s, %zu samples: churn %+.0f +- %.0f KB/hour (anonymous %+.0f +- %.0f), "
        "quiet %+.0f +- %.0f KB/hour\n",
        warmup, times.size(), churnFit.slope, churnFit.standardError, churnAnonymousFit.slope,
        churnAnonymousFit.standardError, quietFit.slope, quietFit.standardError);
    return 0;
}
