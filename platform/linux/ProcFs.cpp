#include "platform/linux/ProcFs.h"

#include "Forgekit/Extensions/FilePathHelpers.h"
#include "Forgekit/ProcessUtil/Process.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <limits.h>
#include <limits>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// The pieces of a NUL-separated area. The area ends with a NUL, which ends the last piece and starts none.
std::vector<QByteArray> splitAtNul(const QByteArray& data, bool keepEmpty) {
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

// A numeric field of /proc/<pid>/stat, counted after the command name (which may itself hold blanks and
// parentheses): [0] is the state (field 3 of proc(5)).
std::optional<quint64> statNumber(pid_t pid, qsizetype index) {
    const auto data = readProcFile(pid, "stat");
    if (!data)
        return std::nullopt;
    const qsizetype close = data->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = data->mid(close + 1).simplified().split(' ');
    if (fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields.at(index).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

forgekit::ProcessEnvironment environmentWith(const QString& name, const QString& value) {
    forgekit::ProcessEnvironment environment;
    for (const std::string& entry : forgekit::Process::currentEnvironmentEntries()) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        environment.emplace(
            QString::fromUtf8(entry.data(), static_cast<qsizetype>(equals)),
            QString::fromUtf8(entry.data() + equals + 1, static_cast<qsizetype>(entry.size() - equals - 1)));
    }
    environment[name] = value;
    return environment;
}

} // namespace

bool ProcFs::exists(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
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

std::optional<uid_t> ProcFs::owner(pid_t pid) {
    struct stat info {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

std::optional<pid_t> ProcFs::parent(pid_t pid) {
    const auto value = statNumber(pid, 1);
    return value ? std::optional<pid_t>(static_cast<pid_t>(*value)) : std::nullopt;
}

bool ProcFs::isKernelThread(pid_t pid) {
    // The flags (field 9 of proc(5)) hold PF_KTHREAD.
    constexpr quint64 kernelThreadFlag = 0x00200000;
    return (statNumber(pid, 6).value_or(0) & kernelThreadFlag) != 0;
}

std::optional<quint64> ProcFs::startTicks(pid_t pid) {
    return statNumber(pid, 19);
}

QDateTime ProcFs::dateFromStartTicks(quint64 ticks) {
    // The ticks count from boot; boot is now (wall clock) less the time since boot (which includes suspend).
    timespec wall{};
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    const qint64 bootMs = (static_cast<qint64>(wall.tv_sec) - sinceBoot.tv_sec) * 1000 +
                          (static_cast<qint64>(wall.tv_nsec) - sinceBoot.tv_nsec) / 1'000'000;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return QDateTime::fromMSecsSinceEpoch(bootMs + static_cast<qint64>(ticks * 1000 / ticksPerSecond));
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
    const QByteArray prefix = name + '=';
    for (const QByteArray& entry : readEnvironment(pid)) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return std::nullopt;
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

std::optional<QDateTime> ProcFs::startTime(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const auto status = forgekit::runProcess(
        FilePath(psPath),
        {QStringLiteral("-o"), QStringLiteral("lstart="), QStringLiteral("-p"), QString::number(pid)},
        std::nullopt, environmentWith(QStringLiteral("LC_ALL"), QStringLiteral("C")));
    const auto text = status.outputString();
    return text ? parseStartTime(*text) : std::nullopt;
}

std::optional<QDateTime> ProcFs::parseStartTime(const QString& text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Qt has set the program's locale from the environment; ps wrote in the C locale, so read it in that one.
    const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale)
        return std::nullopt;
    const locale_t previous = ::uselocale(cLocale);
    std::tm parts{};
    const char* end = ::strptime(bytes.constData(), "%c", &parts);
    ::uselocale(previous);
    ::freelocale(cLocale);
    if (!end || *end != '\0')
        return std::nullopt;
    parts.tm_isdst = -1;
    // -1 is also one second before 1970 in UTC, which no process started at.
    const time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<time_t>(-1))
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
}

forgekit::ProcessStatus ProcFs::findNewest(const QString& pattern) {
    return forgekit::runProcess(FilePath(pgrepPath),
                                {QStringLiteral("-n"), QStringLiteral("-f"), QStringLiteral("--"), pattern});
}

} // namespace platform
