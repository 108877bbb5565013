#include "platform/linux/ProcFs.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/Util/FileSystem.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

using forgekit::FilePath;

namespace {

std::string procPath(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + '/' + file;
}

// procfs files report no size, so they are read until the end.
std::optional<QByteArray> readProcFile(pid_t pid, const char* file) {
    if (pid <= 0)
        return std::nullopt;
    return forgekit::readRegularFile(forgekit::FilePath(procPath(pid, file)),
                                     std::numeric_limits<qint64>::max());
}

} // namespace

std::vector<QByteArray> ProcFs::splitAtNul(const QByteArray& data, bool keepEmpty) {
    std::vector<QByteArray> pieces;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\0', start);
        if (end < 0)
            end = data.size();
        if (keepEmpty || end > start)
            pieces.push_back(data.mid(start, end - start));
        start = end + 1;
    }
    return pieces;
}

namespace {

// The ticks count from boot; boot is now (wall clock) less the time since boot (which includes suspend).
qint64 bootMilliseconds() {
    timespec wall{};
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    return (static_cast<qint64>(wall.tv_sec) - sinceBoot.tv_sec) * 1000 +
           (static_cast<qint64>(wall.tv_nsec) - sinceBoot.tv_nsec) / 1'000'000;
}

// In UTC: a date in local time asks the time zone's rules (a stat of /etc/localtime) each time it is made,
// and a reading of the process table makes one for every process. What shows it converts it then.
QDateTime dateFromTicks(quint64 ticks, qint64 bootMs) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return QDateTime::fromMSecsSinceEpoch(bootMs + static_cast<qint64>(ticks * 1000 / ticksPerSecond),
                                          Qt::UTC);
}

// The whole content of `name` below the open folder `folder` (procfs files report no size, so they are read
// until the end); none when it cannot be opened or read. The stat, cmdline and environ files of a process
// fill every read they can, so a read that comes back short has reached the end.
bool readAllAt(int folder, const char* name, QByteArray& content) {
    const forgekit::UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return false;
    return forgekit::readAll(fd.get(), content, std::nullopt, forgekit::ReadEnd::shortRead) == 0;
}

// PF_KTHREAD in the flags (field 9 of proc(5)).
constexpr quint64 kernelThreadFlag = 0x00200000;
// How often a process without arguments is read before it counts as one without them.
constexpr int replacingProgramAttempts = 4;

// What earlier readings learnt of each process they looked at, by pid: its identity (the inode of its
// /proc folder, which the folder's listing tells as well), its owner, whether it is a thread of the kernel,
// and when it was first seen. A reading that lists the same process again need not look at it: a thread of
// the kernel never turns into another kind, and a process of another owner than the one asked for is passed
// over once it has run for a while (one that has just started may be about to change its user as it replaces
// its program).
struct SeenProcess {
    std::uint64_t identity = 0;
    uid_t owner = 0;
    bool kernelThread = false;
    qint64 firstSeenMs = 0;
    /// The reading that saw it last.
    std::uint64_t reading = 0;
};
constexpr qint64 settledProcessMs = 2000;
struct SeenProcesses {
    std::mutex mutex;
    std::unordered_map<pid_t, SeenProcess> processes;
    std::uint64_t readings = 0;
    /// A reading is under way: another one meanwhile learns nothing for later.
    bool busy = false;
};
SeenProcesses& seenProcesses() {
    static auto* seen = new SeenProcesses;
    return *seen;
}

} // namespace

std::vector<ProcessInfo> ProcFs::snapshot(const std::vector<QByteArray>& environmentNames,
                                          bool withExecutables, std::optional<uid_t> owner,
                                          const KnownProcesses* known) {
    std::vector<ProcessInfo> processes;
    const uid_t user = ::geteuid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    const int procFd = ::dirfd(proc);
    const qint64 bootMs = bootMilliseconds();
    std::vector<QByteArray> prefixes;
    for (const QByteArray& name : environmentNames)
        prefixes.push_back(name + '=');
    // What earlier readings saw, updated in place: most processes are the same from one reading to the next.
    std::unordered_map<pid_t, SeenProcess> seen;
    std::uint64_t reading = 0;
    bool took = false;
    {
        auto& shared = seenProcesses();
        std::lock_guard lock(shared.mutex);
        took = !shared.busy;
        if (took) {
            shared.busy = true;
            seen = std::move(shared.processes);
        }
        reading = ++shared.readings;
    }
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    QByteArray content;
    std::string link(PATH_MAX, '\0');
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0 || value > INT_MAX)
            continue;
        const auto pid = static_cast<pid_t>(value);
        if (known && known->ignored.count(pid))
            continue;
        // The listing tells each process's identity: a process met before, a thread of the kernel or another
        // owner's, and one the caller holds cost nothing more.
        std::uint64_t identity = entry->d_ino;
        auto before = seen.find(pid);
        if (before != seen.end() && (identity == 0 || before->second.identity != identity)) {
            seen.erase(before);
            before = seen.end();
        }
        if (before != seen.end()) {
            SeenProcess& process = before->second;
            process.reading = reading;
            if (process.kernelThread)
                continue;
            if (owner && process.owner != *owner && nowMs - process.firstSeenMs >= settledProcessMs)
                continue;
        }
        if (known && known->holds && identity != 0 && known->holds(pid, identity))
            continue;
        struct stat folderInfo {};
        if (::fstatat(procFd, entry->d_name, &folderInfo, 0) != 0)
            continue;
        const auto remember = [&](std::uint64_t seenIdentity, uid_t seenOwner, bool kernelThread) {
            SeenProcess process{seenIdentity, seenOwner, kernelThread, nowMs, reading};
            if (const auto known = seen.find(pid);
                known != seen.end() && known->second.identity == seenIdentity)
                process.firstSeenMs = known->second.firstSeenMs;
            seen.insert_or_assign(pid, process);
        };
        remember(folderInfo.st_ino, folderInfo.st_uid, false);
        if (owner && folderInfo.st_uid != *owner)
            continue;
        const forgekit::UniqueFd folderFd(
            ::openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd.isValid())
            continue;
        const int folder = folderFd.get();
        std::optional<QList<QByteArray>> fields;
        // What is read is of the process whose folder is open: its owner and identity are asked again.
        if (::fstat(folder, &folderInfo) == 0 && (!owner || folderInfo.st_uid == *owner) &&
            readAllAt(folder, "stat", content))
            fields = forgekit::processStatFields(content);
        identity = folderInfo.st_ino;
        const auto parent = fields ? forgekit::processStatNumber(*fields, 1) : std::nullopt;
        const auto flags = fields ? forgekit::processStatNumber(*fields, 6) : std::nullopt;
        const auto startTicks = fields ? forgekit::processStatNumber(*fields, 19) : std::nullopt;
        const bool kernelThread = flags && (*flags & kernelThreadFlag) != 0;
        remember(identity, folderInfo.st_uid, kernelThread);
        if (!parent || !flags || !startTicks || kernelThread)
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.parent = static_cast<pid_t>(*parent);
        info.owner = folderInfo.st_uid;
        info.startTicks = startTicks;
        info.started = dateFromTicks(*startTicks, bootMs);
        info.identity = identity;
        // A process that is replacing its program shows no arguments and no environment for a moment; it is
        // read again rather than taken for a process without them. A zombie has none for good.
        const bool zombie = !fields->isEmpty() && fields->front() == "Z";
        bool argumentsRead = false;
        for (int attempt = 0; attempt < replacingProgramAttempts; ++attempt) {
            argumentsRead = readAllAt(folder, "cmdline", content);
            if (!argumentsRead || !content.isEmpty() || zombie)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (argumentsRead)
            info.arguments = splitAtNul(content, true);
        if (withExecutables) {
            const ssize_t length = ::readlinkat(folder, "exe", link.data(), link.size());
            if (length > 0 && static_cast<size_t>(length) < link.size())
                info.executable = FilePath(link.substr(0, static_cast<size_t>(length)));
        }
        // Another user's environment cannot be read (unless this is the administrator).
        const bool environmentReadable = folderInfo.st_uid == user || user == 0;
        if (!prefixes.empty() && environmentReadable && readAllAt(folder, "environ", content)) {
            for (QByteArray& piece : splitAtNul(content, false)) {
                for (const QByteArray& prefix : prefixes) {
                    if (piece.startsWith(prefix)) {
                        info.environment.push_back(std::move(piece));
                        break;
                    }
                }
            }
        }
        processes.push_back(std::move(info));
    }
    ::closedir(proc);
    // What is gone is forgotten.
    std::erase_if(seen, [reading](const auto& process) { return process.second.reading != reading; });
    if (took) {
        auto& shared = seenProcesses();
        std::lock_guard lock(shared.mutex);
        shared.processes = std::move(seen);
        shared.busy = false;
    }
    return processes;
}

bool ProcFs::exists(pid_t pid) {
    // A zombie has ended: it only waits to be reaped, by its parent or, once orphaned, by init, which may
    // take minutes. Its state (field 3 of proc(5)) is Z.
    const auto stat = readProcFile(pid, "stat");
    const auto fields = stat ? forgekit::processStatFields(*stat) : std::nullopt;
    return fields && !fields->isEmpty() && fields->front() != "Z";
}

std::vector<pid_t> ProcFs::allProcessIds() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && value > 0 && value <= INT_MAX)
            pids.push_back(static_cast<pid_t>(value));
    }
    ::closedir(proc);
    return pids;
}

std::optional<pid_t> ProcFs::newestProcessId() {
    // Read at every look of the running-applications watch: one open, no copies.
    const forgekit::UniqueFd fd(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return std::nullopt;
    char buffer[256];
    const ssize_t count = forgekit::readRetrying(fd.get(), buffer, sizeof buffer);
    if (count <= 0)
        return std::nullopt;
    return parseNewestProcessId(std::string_view(buffer, static_cast<size_t>(count)));
}

std::optional<pid_t> ProcFs::parseNewestProcessId(std::string_view text) {
    // "0.13 0.22 0.30 2/451 12345\n": three loads, running/all, the newest id.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    const size_t space = text.rfind(' ');
    if (space == std::string_view::npos || text.substr(0, space).find('/') == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = text.substr(space + 1);
    long value = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || value < 0 ||
        value > INT_MAX)
        return std::nullopt;
    return static_cast<pid_t>(value);
}

std::optional<ProcessStat> ProcFs::stat(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    // Read often (every process at every look of the running-applications monitor): one open, no copies.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const forgekit::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return std::nullopt;
    struct stat info {};
    char buffer[4096];
    ssize_t count = -1;
    if (::fstat(fd.get(), &info) == 0)
        count = forgekit::readRetrying(fd.get(), buffer, sizeof buffer);
    if (count <= 0)
        return std::nullopt;
    return parseStat(std::string_view(buffer, static_cast<size_t>(count)), info.st_uid);
}

std::optional<ProcessStat> ProcFs::parseStat(std::string_view line, uid_t owner) {
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    // The fields after the command name, counted from the state (field 3 of proc(5)) as 0.
    std::array<quint64, 48> numbers{};
    std::size_t index = 0;
    std::size_t position = close + 1;
    while (index < numbers.size() && position < line.size()) {
        while (position < line.size() && line[position] == ' ')
            ++position;
        std::size_t end = position;
        while (end < line.size() && line[end] != ' ' && line[end] != '\n')
            ++end;
        if (end == position)
            break;
        if (index > 0) {
            const auto parsed = std::from_chars(line.data() + position, line.data() + end, numbers[index]);
            if (parsed.ec != std::errc() && (index == 1 || index == 6 || index == 19))
                return std::nullopt;
        }
        ++index;
        position = end;
    }
    if (index <= 19)
        return std::nullopt;
    ProcessStat result;
    result.parent = static_cast<pid_t>(numbers[1]);
    result.session = static_cast<pid_t>(numbers[3]);
    result.owner = owner;
    result.startTicks = numbers[19];
    result.kernelThread = (numbers[6] & kernelThreadFlag) != 0;
    result.command.assign(line.substr(open + 1, close - open - 1));
    // Fields 48 and 50 of proc(5); older kernels and other users' processes show none or 0.
    result.argumentsStart = numbers[45];
    result.environmentStart = numbers[47];
    return result;
}

std::optional<uid_t> ProcFs::owner(pid_t pid) {
    struct stat info {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

std::optional<pid_t> ProcFs::parent(pid_t pid) {
    const auto value = forgekit::processStatNumber(pid, 1);
    return value ? std::optional<pid_t>(static_cast<pid_t>(*value)) : std::nullopt;
}

std::optional<quint64> ProcFs::startTicks(pid_t pid) {
    return forgekit::processStartTicks(pid);
}

QDateTime ProcFs::dateFromStartTicks(quint64 ticks) {
    return dateFromTicks(ticks, bootMilliseconds());
}

std::optional<QDateTime> ProcFs::launchDate(pid_t pid) {
    const auto ticks = startTicks(pid);
    return ticks ? std::optional<QDateTime>(dateFromStartTicks(*ticks)) : std::nullopt;
}

std::optional<FilePath> ProcFs::executablePath(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlink(procPath(pid, "exe").c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<size_t>(length));
    return FilePath(std::move(buffer));
}

std::vector<QByteArray> ProcFs::readArguments(pid_t pid) {
    const auto data = readProcFile(pid, "cmdline");
    return data ? splitAtNul(*data, true) : std::vector<QByteArray>{};
}

std::vector<QByteArray> ProcFs::readEnvironment(pid_t pid) {
    const auto data = readProcFile(pid, "environ");
    return data ? splitAtNul(*data, false) : std::vector<QByteArray>{};
}

std::optional<QByteArray> ProcFs::environmentValue(pid_t pid, const QByteArray& name) {
    return forgekit::variableValueIn(readEnvironment(pid), QByteArrayView(name));
}

std::vector<QByteArray> ProcFs::readArgumentsAndEnvironment(pid_t pid) {
    const auto arguments = readProcFile(pid, "cmdline");
    const auto environment = readProcFile(pid, "environ");
    if (!arguments || !environment)
        return {};
    std::vector<QByteArray> pieces;
    if (const auto executable = executablePath(pid))
        pieces.emplace_back(executable->native().data(), static_cast<qsizetype>(executable->native().size()));
    for (QByteArray& piece : splitAtNul(*arguments, false))
        pieces.push_back(std::move(piece));
    for (QByteArray& piece : splitAtNul(*environment, false))
        pieces.push_back(std::move(piece));
    return pieces;
}

} // namespace platform
