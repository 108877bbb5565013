#include "Forgekit/Extensions/ProgramTrust.h"

#include "Forgekit/Extensions/CheckedFolders.h"
#include "Forgekit/Extensions/EnvCommandLine.h"
#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/InstalledFiles.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

namespace {

// How many programs env may run in turn (env running env ...) before a start is refused.
constexpr int maxEnvRuns = 8;
// Where execvp looks without PATH (glibc's _CS_PATH).
constexpr const char* defaultSearchPath = "/bin:/usr/bin";

QString text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` as the kernel reaches it from the working folder `folder`.
FilePath fromFolder(const FilePath& folder, const std::string& name) {
    return name.starts_with('/') ? FilePath(name) : FilePath(folder.native() + '/' + name);
}

Failed<StartFailure> failed(const QString& why, bool refused = false, int error = 0) {
    return Failed{StartFailure{why, refused, error}};
}

// A check that did not pass, as the start's failure.
Failed<StartFailure> failedCheck(const PathCheck& check) {
    if (check.missing)
        return failed(*check.problem, false, ENOENT);
    if (check.notAFolder)
        return failed(*check.problem, false, ENOTDIR);
    return failed(*check.problem, check.error == 0, check.error);
}

// What one exec runs: the file it ends at (the last "#!" interpreter, or the file itself) and the arguments
// that file gets.
struct Exec {
    FilePath file;
    /// The file with its links resolved.
    FilePath resolved;
    std::vector<std::string> arguments;
    /// The kernel starts it; false: the exec fails with ENOEXEC (no "#!" line it reads, no ELF program).
    bool runnable = false;
    /// A "#!" line led to it.
    bool throughScript = false;
};

class Resolver {
public:
    explicit Resolver(CheckedFolders* folders)
        : m_folders(folders)
        , m_accepted(systemProgramWriters()) {}

    std::vector<FilePath> executed;

    PathCheck check(const FilePath& path) {
        return m_folders ? m_folders->check(path, m_accepted) : checkAlongPath(path, m_accepted);
    }

    // A file that the kernel opens to execute (a program, an interpreter, a loader), checked: it must pass
    // the rule and be an executable regular file.
    Fallible<PathCheck, StartFailure> executable(const FilePath& path) {
        PathCheck found = check(path);
        if (found.problem)
            return failedCheck(found);
        executed.push_back(path);
        if (!S_ISREG(found.info.st_mode))
            return failed(path.string() + QStringLiteral(" is not a regular file (") +
                              kindOfItem(found.info.st_mode) + QLatin1Char(')'),
                          false, EACCES);
        if (::faccessat(AT_FDCWD, found.resolved->native().c_str(), X_OK, AT_EACCESS) != 0) {
            const int error = errno;
            return failed(path.string() + QStringLiteral(" cannot be run: ") + strerrorText(error), false,
                          error);
        }
        return found;
    }

    // What executing `path` with `arguments` from the working folder `folder` runs, as the kernel runs it:
    // each "#!" interpreter in turn, an ELF program's loader.
    Fallible<Exec, StartFailure> execute(FilePath path, std::vector<std::string> arguments,
                                         const FilePath& folder) {
        // The name the next script is given to its interpreter by: the path executed, then each interpreter
        // as its "#!" line names it.
        std::string scriptName = path.native();
        Exec exec;
        for (int level = 0;; ++level) {
            const auto found = executable(path);
            if (!found)
                return Failed{found.failure()};
            const UniqueFd fd(
                ::open(found->resolved->native().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            const auto head = fd.isValid() ? executableHead(fd.get()) : std::nullopt;
            if (!head) {
                const int error = errno;
                return failed(path.string() + QStringLiteral(" cannot be read to tell what it runs: ") +
                                  strerrorText(error),
                              false, error);
            }
            exec.file = path;
            exec.resolved = *found->resolved;
            exec.arguments = arguments;
            exec.throughScript = level > 0;
            if (const auto shebang = shebangOf(*head)) {
                if (level + 1 >= maxExecutedFiles)
                    return failed(path.string() +
                                      QStringLiteral(" is one \"#!\" interpreter more than the system "
                                                     "follows: ") +
                                      strerrorText(ELOOP),
                                  false, ELOOP);
                if (shebang->interpreter.empty())
                    return failed(path.string() + QStringLiteral(" names no interpreter"), false, ENOENT);
                std::vector<std::string> next{shebang->interpreter};
                if (shebang->argument)
                    next.push_back(*shebang->argument);
                next.push_back(scriptName);
                if (!arguments.empty())
                    next.insert(next.end(), arguments.begin() + 1, arguments.end());
                arguments = std::move(next);
                scriptName = shebang->interpreter;
                path = fromFolder(folder, shebang->interpreter);
                continue;
            }
            if (const auto elf = elfProgramOf(fd.get(), *head)) {
                if (elf->loader) {
                    const auto loader = executable(fromFolder(folder, *elf->loader));
                    if (!loader)
                        return Failed{loader.failure()};
                }
                exec.runnable = true;
            }
            return exec;
        }
    }

    // `name` as execvp finds it in the PATH of `environment`, from the working folder `folder`.
    Fallible<FilePath, StartFailure>
    search(const std::string& name, const std::vector<std::string>& environment, const FilePath& folder) {
        const QByteArray folders =
            variableValueIn(environment, "PATH").value_or(QByteArray(defaultSearchPath));
        for (const QByteArray& entry : folders.split(':')) {
            // An empty entry is the working folder, as "." is.
            const FilePath candidate =
                fromFolder(entry.isEmpty() ? folder : fromFolder(folder, entry.toStdString()), name);
            const PathCheck found = check(candidate);
            if (found.missing || found.notAFolder)
                continue;
            if (found.problem)
                return failedCheck(found);
            // What execve refuses (EACCES), execvp passes over.
            if (!S_ISREG(found.info.st_mode) ||
                ::faccessat(AT_FDCWD, found.resolved->native().c_str(), X_OK, AT_EACCESS) != 0)
                continue;
            return candidate;
        }
        return failed(text(name) + QStringLiteral(" is not found"), false, ENOENT);
    }

private:
    CheckedFolders* m_folders;
    OtherWriters m_accepted;
};

// Whether what `exec` ends at is env.
bool isEnv(const Exec& exec) {
    return baseName(exec.arguments.empty() ? std::string() : exec.arguments.front()) == "env" ||
           baseName(exec.file.native()) == "env" || baseName(exec.resolved.native()) == "env";
}

// The command of env (as `arguments` name it, env first) that does what `line` does and then runs the
// program at `program` by that path, from the working folder `folder`.
Fallible<std::vector<std::string>, StartFailure> envCommand(const std::vector<std::string>& arguments,
                                                            const EnvCommandLine& line,
                                                            const FilePath& program, const FilePath& folder) {
    // env takes every argument with "=" before its program for a setting.
    if (program.native().find('=') != std::string::npos)
        return failed(program.string() + QStringLiteral(" cannot be run by env: its path holds \"=\""), false,
                      EINVAL);
    std::vector<std::string> command{arguments.front()};
    if (line.ignoreEnvironment)
        command.emplace_back("--ignore-environment");
    for (const std::string& name : line.unset)
        command.push_back("--unset=" + name);
    if (line.workingDirectory)
        command.push_back("--chdir=" + fromFolder(folder, *line.workingDirectory).native());
    command.insert(command.end(), line.signalOptions.begin(), line.signalOptions.end());
    if (line.debug)
        command.emplace_back("--debug");
    command.emplace_back("--");
    command.insert(command.end(), line.settings.begin(), line.settings.end());
    command.push_back(program.native());
    command.insert(command.end(), line.command.begin() + 1, line.command.end());
    return command;
}

Fallible<FilePath, StartFailure> currentFolder() {
    char* current = ::getcwd(nullptr, 0);
    if (!current) {
        const int error = errno;
        return failed(QStringLiteral("The current folder cannot be read: ") + strerrorText(error), false,
                      error);
    }
    FilePath folder{std::string(current)};
    std::free(current);
    return folder;
}

// The working folder of `context`, absolute: a relative one is taken from this program's current folder, as
// the child's chdir takes it.
Fallible<FilePath, StartFailure> workingFolderOf(const StartContext& context) {
    if (context.workingDirectory && context.workingDirectory->isAbsolute())
        return *context.workingDirectory;
    auto current = currentFolder();
    if (!current || !context.workingDirectory)
        return current;
    return fromFolder(*current, context.workingDirectory->native());
}

} // namespace

StartContext StartContext::current() {
    return StartContext{Process::currentEnvironmentEntries(), std::nullopt};
}

Fallible<ResolvedStart, StartFailure> resolveStart(const std::vector<std::string>& command,
                                                   const StartContext& context, CheckedFolders* folders) {
    if (command.empty() || command.front().empty())
        return failed(QStringLiteral("There is no program to run"), false, ENOENT);
    auto working = workingFolderOf(context);
    if (!working)
        return Failed{working.failure()};
    FilePath folder = *working;
    Resolver resolver(folders);
    ResolvedStart result;
    std::vector<std::string> environment = context.environment;
    std::vector<std::string> arguments = command;
    // The command line of env when env is the program the start executes, and its working folder: it is
    // given the program it runs by its absolute path.
    std::optional<std::pair<EnvCommandLine, FilePath>> envStart;
    for (int run = 0;; ++run) {
        if (run > maxEnvRuns)
            return failed(QStringLiteral("env runs env more than %1 times").arg(maxEnvRuns), true);
        const std::string& name = arguments.front();
        if (name.empty())
            return failed(QStringLiteral("env is given no program to run"), true);
        FilePath program;
        if (name.find('/') != std::string::npos) {
            program = fromFolder(folder, name);
        } else {
            auto found = resolver.search(name, environment, folder);
            if (!found)
                return Failed{found.failure()};
            program = *found;
        }
        if (run == 0) {
            result.program = program;
            result.arguments = arguments;
        } else if (run == 1 && envStart) {
            auto rewritten = envCommand(result.arguments, envStart->first, program, envStart->second);
            if (!rewritten)
                return Failed{rewritten.failure()};
            result.arguments = std::move(*rewritten);
        }
        auto exec = resolver.execute(program, arguments, folder);
        if (!exec)
            return Failed{exec.failure()};
        if (!exec->runnable) {
            // The start fails on its own (ENOEXEC), unless env made it: execvp runs such a file with the
            // shell, which reads it as a script.
            if (run > 0) {
                std::vector<std::string> shell{"/bin/sh", program.native()};
                shell.insert(shell.end(), arguments.begin() + 1, arguments.end());
                const auto ran = resolver.execute(FilePath("/bin/sh"), std::move(shell), folder);
                if (!ran)
                    return Failed{ran.failure()};
            }
            break;
        }
        if (!isEnv(*exec))
            break;
        const std::vector<std::string> envArguments(exec->arguments.begin() + 1, exec->arguments.end());
        auto line = readEnvCommandLine(envArguments, environment);
        if (!line)
            return failed(exec->file.string() + QStringLiteral(": ") + line.failure(), true);
        if (line->command.empty())
            break;
        if (run == 0 && !exec->throughScript)
            envStart = {*line, folder};
        environment = environmentAfter(*line, std::move(environment));
        if (line->workingDirectory)
            folder = fromFolder(folder, *line->workingDirectory);
        arguments = line->command;
    }
    result.executed = std::move(resolver.executed);
    return result;
}

Fallible<FilePath, StartFailure> findInSearchPath(const std::string& name, const StartContext& context) {
    const auto folder = workingFolderOf(context);
    if (!folder)
        return Failed{folder.failure()};
    Resolver resolver(nullptr);
    return resolver.search(name, context.environment, *folder);
}

} // namespace forgekit
