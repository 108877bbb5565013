#include "Forgekit/Extensions/ProgramTrust.h"

#include "Forgekit/Extensions/CheckedFolders.h"
#include "Forgekit/Util/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace forgekit {

namespace {

// How many "#!" interpreters the kernel follows, one running the next.
constexpr int maxInterpreterLevels = 4;
// As much of a file as the kernel reads for its "#!" line.
constexpr std::size_t scriptHeadBytes = 256;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first bytes of the regular file at `path` (which holds no link).
std::string headOf(const FilePath& path) {
    const UniqueFd fd(::open(path.native().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid())
        return {};
    char buffer[scriptHeadBytes];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count >= 0)
            return std::string(buffer, static_cast<std::size_t>(count));
        if (errno != EINTR)
            return {};
    }
}

// The program that env runs, given `arguments` (those after its own name): past its options (a "-S" string
// split into words, as env splits it) and its NAME=VALUE settings. None when it runs none.
std::optional<std::string> envProgram(std::vector<std::string> arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string word = arguments[index];
        if (word.starts_with("-S") || word.starts_with("--split-string")) {
            std::string split;
            if (word == "-S" || word == "--split-string")
                split = index + 1 < arguments.size() ? arguments[++index] : std::string();
            else
                split = word.starts_with("-S") ? word.substr(2) : word.substr(word.find('=') + 1);
            const std::vector<std::string> more = blankSeparatedWords(split);
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1, more.begin(),
                             more.end());
            continue;
        }
        if (word == "-u" || word == "-C" || word == "--unset" || word == "--chdir") {
            ++index; // its value
            continue;
        }
        if (word == "--")
            return index + 1 < arguments.size() ? std::optional(arguments[index + 1]) : std::nullopt;
        if (word.starts_with('-') || word.find('=') != std::string::npos)
            continue;
        return word;
    }
    return std::nullopt;
}

// `name` (no "/" in it) as a search of `searchPath` finds it, as execvp does: the first executable regular
// file of that name. A folder searched on the way where the name is missing counts only where nobody else
// could place it there; anything else is the check's problem. Gives the check of what was found, or one
// that is `missing`.
PathCheck search(const std::string& name, const std::optional<QByteArray>& searchPath) {
    const QByteArray folders = searchPath.value_or(QByteArray("/bin:/usr/bin"));
    for (const QByteArray& folder : folders.split(':')) {
        if (folder.isEmpty())
            continue;
        PathCheck check = checkAlongPath(FilePath(folder.toStdString()) / FilePath::Component(name));
        if (check.missing)
            continue;
        // A name in PATH that is no folder is passed over, as execvp does.
        struct stat folderInfo {};
        if (check.problem && check.error == 0 && ::stat(folder.constData(), &folderInfo) == 0 &&
            !S_ISDIR(folderInfo.st_mode))
            continue;
        if (check.problem)
            return check;
        if (S_ISREG(check.info.st_mode) && ::access(check.resolved->native().c_str(), X_OK) == 0)
            return check;
    }
    PathCheck none;
    none.missing = true;
    none.problem = QFile::decodeName(QByteArray::fromStdString(name)) + QStringLiteral(" is not found");
    return none;
}

ProgramCheck fromPathCheck(const PathCheck& check) {
    return ProgramCheck{check.problem, check.missing, check.error, check.resolved};
}

} // namespace

ProgramCheck checkInterpreters(const PathCheck& checked, const std::optional<QByteArray>& searchPath,
                               CheckedFolders* folders) {
    ProgramCheck result;
    result.program = checked.resolved;
    PathCheck current = checked;
    for (int level = 0; level < maxInterpreterLevels; ++level) {
        if (current.problem || !current.resolved || !S_ISREG(current.info.st_mode))
            break;
        const auto shebang = shebangOf(headOf(*current.resolved));
        if (!shebang)
            break;
        const FilePath interpreter(shebang->interpreter);
        PathCheck next = folders ? folders->check(interpreter) : checkAlongPath(interpreter);
        // The kernel gives env the rest of the line as one argument.
        if (!next.problem && baseName(shebang->interpreter) == "env" && !shebang->option.empty()) {
            if (const auto name = envProgram({shebang->option}))
                next = name->find('/') == std::string::npos ? search(*name, searchPath)
                                                            : checkAlongPath(FilePath(*name));
        }
        if (next.problem) {
            ProgramCheck failed = fromPathCheck(next);
            failed.program = result.program;
            return failed;
        }
        current = std::move(next);
    }
    return result;
}

ProgramCheck checkProgram(const QString& name, const std::optional<QByteArray>& searchPath,
                          const std::optional<FilePath>& workingDirectory) {
    const std::string native = QFile::encodeName(name).toStdString();
    if (native.empty())
        return ProgramCheck{QStringLiteral("no program to run"), true, 0, std::nullopt};
    PathCheck check;
    if (native.find('/') == std::string::npos) {
        check = search(native, searchPath);
    } else {
        FilePath path(native);
        if (!path.isAbsolute() && workingDirectory)
            path = *workingDirectory / path;
        check = checkAlongPath(path);
    }
    if (check.problem)
        return fromPathCheck(check);
    ProgramCheck result = checkInterpreters(check, searchPath);
    result.program = check.resolved;
    return result;
}

ProgramCheck checkCommand(const QStringList& command, const std::optional<QByteArray>& searchPath,
                          const std::optional<FilePath>& workingDirectory) {
    if (command.isEmpty())
        return ProgramCheck{QStringLiteral("no program to run"), true, 0, std::nullopt};
    ProgramCheck check = checkProgram(command.front(), searchPath, workingDirectory);
    if (check.problem || !check.program || baseName(check.program->native()) != "env")
        return check;
    std::vector<std::string> arguments;
    for (qsizetype index = 1; index < command.size(); ++index)
        arguments.push_back(QFile::encodeName(command[index]).toStdString());
    const auto name = envProgram(std::move(arguments));
    if (!name)
        return check;
    ProgramCheck runs =
        checkProgram(QFile::decodeName(QByteArray::fromStdString(*name)), searchPath, workingDirectory);
    runs.program = check.program;
    return runs;
}

std::vector<std::string> blankSeparatedWords(const std::string& text) {
    std::vector<std::string> result;
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && isBlank(text[position]))
            ++position;
        const std::size_t start = position;
        while (position < text.size() && !isBlank(text[position]))
            ++position;
        if (position > start)
            result.push_back(text.substr(start, position - start));
    }
    return result;
}

std::optional<Shebang> shebangOf(const std::string& head) {
    if (!head.starts_with("#!"))
        return std::nullopt;
    const std::string line =
        head.substr(2, head.find('\n') == std::string::npos ? std::string::npos : head.find('\n') - 2);
    std::size_t position = 0;
    while (position < line.size() && isBlank(line[position]))
        ++position;
    const std::size_t start = position;
    while (position < line.size() && !isBlank(line[position]))
        ++position;
    Shebang shebang{line.substr(start, position - start), {}};
    if (shebang.interpreter.empty())
        return std::nullopt;
    while (position < line.size() && isBlank(line[position]))
        ++position;
    shebang.option = line.substr(position);
    while (!shebang.option.empty() && (isBlank(shebang.option.back()) || shebang.option.back() == '\r'))
        shebang.option.pop_back();
    return shebang;
}

} // namespace forgekit
