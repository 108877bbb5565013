#include "Forgekit/ProcessUtil/ProcessRunner.h"

#include "Forgekit/Extensions/FilePathHelpers.h"
#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/Util/Dispatch.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

namespace {

struct CapturedLaunch {
    ProcessPtr process;
    /// The private folder made for this launch (removed again when the launch failed).
    std::string folder;
};

// How much of a shortened capture folder name stays readable; the rest is "~" and the hash.
constexpr std::size_t shortenedPrefixBytes = 200;
// A launch record is two decimal numbers on one line.
constexpr qint64 launchRecordMaxBytes = 64;

bool fail(QString* failure, const QString& what, int errorNumber) {
    if (failure)
        *failure = what + QStringLiteral(": ") + strerrorText(errorNumber);
    return false;
}

// The temporary folder of the user: $TMPDIR, else /tmp. A new folder made by mkdtemp is private (0700).
std::optional<std::string> makeCaptureFolder(QString* failure) {
    const char* configured = std::getenv("TMPDIR");
    std::string base = configured && *configured ? configured : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string pattern = base + "/dawnbox-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        fail(failure, QStringLiteral("Cannot create a capture folder in ") + QString::fromStdString(base),
             errno);
        return std::nullopt;
    }
    return pattern;
}

// The longest start of `text` of at most `limit` bytes that ends between two UTF-8 characters.
std::string utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void removeFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool createEmptyFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Without its record the child is still started; it is then known by its arguments alone.
void writeLaunchRecord(const std::string& folder, const Process& process) {
    if (!process.startTicks())
        return;
    const std::string path = folder + '/' + launchRecordFileName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    const std::string line =
        std::to_string(process.pid()) + ' ' + std::to_string(*process.startTicks()) + '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = write(fd, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    close(fd);
    // A cut record must not stand for another process.
    if (written != line.size())
        unlink(path.c_str());
}

// The entries of `environment`, or this program's own when none is given.
std::vector<std::string> entriesOf(const std::optional<ProcessEnvironment>& environment) {
    return environment ? Process::environmentEntries(*environment) : Process::currentEnvironmentEntries();
}

void setVariable(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
    const std::string prefix = name + '=';
    std::erase_if(entries,
                  [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    entries.push_back(prefix + value);
}

CapturedLaunch launchCapturing(const FilePath& launchPath, const std::vector<std::string>& arguments,
                               const std::optional<ProcessEnvironment>& environment, QString* failure) {
    const auto folder = makeCaptureFolder(failure);
    if (!folder)
        return {};
    const std::string inner = *folder + '/' + captureFolderName(launchPath, arguments);
    if (::mkdir(inner.c_str(), 0700) != 0) {
        fail(failure, QStringLiteral("Cannot create the capture folder ") + QString::fromStdString(inner),
             errno);
        removeFolder(*folder);
        return {};
    }
    const std::string stdoutPath = inner + "/stdout";
    const std::string stderrPath = inner + "/stderr";
    for (const std::string& path : {stdoutPath, stderrPath}) {
        if (!createEmptyFile(path)) {
            fail(failure, QStringLiteral("Cannot create the output file ") + QString::fromStdString(path),
                 errno);
            removeFolder(*folder);
            return {};
        }
    }

    auto entries = entriesOf(environment);
    setVariable(entries, Process::stdoutVariable, stdoutPath);
    setVariable(entries, Process::stderrVariable, stderrPath);
    auto process = Process::launchWithArgumentBytes(launchPath, arguments, std::move(entries),
                                                    ProcessOutput::file(FilePath(stdoutPath)),
                                                    ProcessOutput::file(FilePath(stderrPath)));
    if (!process) {
        fail(failure, QStringLiteral("Cannot start ") + launchPath.string(), errno);
        removeFolder(*folder);
        return {};
    }
    writeLaunchRecord(inner, *process);
    return {std::move(process), *folder};
}

std::optional<QString> decodedTrimmed(const std::optional<QByteArray>& bytes) {
    if (!bytes || !bytes->isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

} // namespace

std::string captureFolderName(const FilePath& launchPath, const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty())
            joined += ' ';
        joined += argument;
    }
    // Parentheses are added after the parts are made safe, so they always stay.
    const std::string name = safeFilename(QString::fromStdString(launchPath.native())).toStdString() + '(' +
                             safeFilename(QString::fromStdString(joined)).toStdString() + ')';
    if (name.size() <= maxFileNameBytes)
        return name;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(launchPath.native()));
    for (const auto& argument : arguments) {
        hash.addData(QByteArray(1, '\0'));
        hash.addData(QByteArray::fromStdString(argument));
    }
    return utf8Prefix(name, shortenedPrefixBytes) + '~' + hash.result().toHex().left(40).toStdString();
}

std::optional<LaunchRecord> readLaunchRecord(const FilePath& folder) {
    const auto data = readRegularFile(folder / launchRecordFileName, launchRecordMaxBytes);
    if (!data || !data->endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> fields = data->chopped(1).split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    bool pidOk = false;
    bool ticksOk = false;
    const int pid = fields[0].toInt(&pidOk);
    const quint64 ticks = fields[1].toULongLong(&ticksOk);
    if (!pidOk || !ticksOk || pid <= 0)
        return std::nullopt;
    return LaunchRecord{static_cast<pid_t>(pid), ticks};
}

std::optional<QString> ProcessStatus::outputString() const {
    return decodedTrimmed(output);
}

std::optional<QString> ProcessStatus::errorString() const {
    return decodedTrimmed(error);
}

ProcessPtr launchCapturingOutput(const FilePath& launchPath, const QStringList& arguments,
                                 const std::optional<ProcessEnvironment>& environment, QString* failure) {
    return launchCapturing(launchPath, Process::argumentBytes(arguments), environment, failure).process;
}

ProcessPtr launchCapturingOutputWithArgumentBytes(const FilePath& launchPath,
                                                  const std::vector<std::string>& arguments,
                                                  const std::optional<ProcessEnvironment>& environment,
                                                  QString* failure) {
    return launchCapturing(launchPath, arguments, environment, failure).process;
}

ProcessStatus runProcess(const FilePath& launchPath, const QStringList& arguments,
                         std::optional<double> timeLimit,
                         const std::optional<ProcessEnvironment>& environment, bool wait) {
    auto launched = launchCapturing(launchPath, Process::argumentBytes(arguments), environment, nullptr);
    ProcessStatus status;
    if (!launched.process)
        return status;
    status.process = launched.process;
    if (!wait) {
        status.success = true;
        return status;
    }
    // Our waiter already watches the child, so the limit is a timed wait on it rather than a thread blocked
    // in another wait.
    bool ended = true;
    if (timeLimit)
        ended = launched.process->waitUntilExit(*timeLimit);
    else
        launched.process->waitUntilExit();
    if (!ended)
        launched.process->terminate();
    status.output = launched.process->capturedOutputText();
    status.error = launched.process->capturedErrorText();
    status.success = ended && launched.process->terminationStatus() == 0;
    // The output has been read back: the folder would otherwise pile up with every run of a tool.
    removeFolder(launched.folder);
    return status;
}

ProcessStatus shell(const FilePath& shellPath, const QString& command, std::optional<double> timeLimit,
                    const std::optional<ProcessEnvironment>& environment, bool wait) {
    return runProcess(shellPath, {QStringLiteral("-c"), command}, timeLimit, environment, wait);
}

ProcessPtr launchWithNullOutput(const FilePath& launchPath, const QStringList& arguments,
                                const std::optional<ProcessEnvironment>& environment) {
    return Process::launch(launchPath, arguments, entriesOf(environment), ProcessOutput::nullDevice(),
                           ProcessOutput::nullDevice());
}

ProcessPtr launchProcess(const FilePath& launchPath, const QStringList& arguments,
                         const std::optional<ProcessEnvironment>& environment) {
    return Process::launch(launchPath, arguments, entriesOf(environment));
}

} // namespace forgekit
