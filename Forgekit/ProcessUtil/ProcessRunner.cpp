#include "Forgekit/ProcessUtil/ProcessRunner.h"

#include "Forgekit/Extensions/SafeFilename.h"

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

// The temporary folder of the user: $TMPDIR, else /tmp. A new folder made by mkdtemp is private (0700).
std::optional<std::string> makeCaptureFolder() {
    const char* configured = std::getenv("TMPDIR");
    std::string base = configured && *configured ? configured : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string pattern = base + "/dawnbox-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return pattern;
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

CapturedLaunch launchCapturing(const FilePath& launchPath, const QStringList& arguments,
                               const std::optional<ProcessEnvironment>& environment) {
    const auto folder = makeCaptureFolder();
    if (!folder)
        return {};
    // Parentheses are added after the names are made safe, so they always stay. A name longer than the file
    // system allows is not shortened: the launch then fails.
    const QString name = safeFilename(launchPath.string()) + QLatin1Char('(') +
                         safeFilename(arguments.join(QLatin1Char(' '))) + QLatin1Char(')');
    const std::string inner = *folder + '/' + name.toStdString();
    ::mkdir(inner.c_str(), 0700);
    const std::string stdoutPath = inner + "/stdout";
    const std::string stderrPath = inner + "/stderr";
    if (!createEmptyFile(stdoutPath) || !createEmptyFile(stderrPath)) {
        removeFolder(*folder);
        return {};
    }

    auto entries = entriesOf(environment);
    setVariable(entries, Process::stdoutVariable, stdoutPath);
    setVariable(entries, Process::stderrVariable, stderrPath);
    auto process =
        Process::launch(launchPath, arguments, std::move(entries), ProcessOutput::file(FilePath(stdoutPath)),
                        ProcessOutput::file(FilePath(stderrPath)));
    if (!process) {
        removeFolder(*folder);
        return {};
    }
    return {std::move(process), *folder};
}

std::optional<QString> decodedTrimmed(const std::optional<QByteArray>& bytes) {
    if (!bytes || !bytes->isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

} // namespace

std::optional<QString> ProcessStatus::outputString() const {
    return decodedTrimmed(output);
}

std::optional<QString> ProcessStatus::errorString() const {
    return decodedTrimmed(error);
}

ProcessPtr launchCapturingOutput(const FilePath& launchPath, const QStringList& arguments,
                                 const std::optional<ProcessEnvironment>& environment) {
    return launchCapturing(launchPath, arguments, environment).process;
}

ProcessStatus runProcess(const FilePath& launchPath, const QStringList& arguments,
                         std::optional<double> timeLimit,
                         const std::optional<ProcessEnvironment>& environment, bool wait) {
    auto launched = launchCapturing(launchPath, arguments, environment);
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
