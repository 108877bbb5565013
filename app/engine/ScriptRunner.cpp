/*
 * Maps each script runner to its fixed facts (raw name, display name, interpreter path, file
 * extension and fallback MIME type) through one table indexed by the enum's integer value, and
 * answers every lookup from it. Lookups by raw text or by extension walk the table in order and
 * return the first exact match. Installation checks stat the interpreter path and ask for execute
 * permission. `missingInterpreter` picks the runner's path, or the first interpreter named in the
 * script's "#!" line, and reports it only when it is an absolute path with no executable file
 * there.
 */
#include "app/engine/ScriptRunner.h"

#include "Forgekit/Extensions/ExecutableHead.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ProcessLookup.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <sys/stat.h>
#include <unistd.h>

namespace dawnbox {

namespace {

// One table entry; its texts are Latin-1 C strings, converted to QString on each call.
struct Row {
    ScriptRunner runner;
    const char* raw;
    const char* displayName;
    const char* interpreterPath;
    const char* fileExtension;
    // Used when the MIME database knows no type for the extension (zsh, fish, swift and scpt on Debian).
    const char* fallbackType;
};

// Rows must stay in the enum's declaration order, because `row` indexes by the enum value:
// ScriptRunner::ruby is 4, so its row must sit at index 4.
constexpr std::array<Row, 9> rows{{
    {ScriptRunner::sh, "sh", "Bash", "/bin/sh", "sh", "application/x-shellscript"},
    {ScriptRunner::zsh, "zsh", "Zsh", "/bin/zsh", "zsh", "application/x-shellscript"},
    {ScriptRunner::fish, "fish", "Fish", "/usr/bin/fish", "fish", "application/x-shellscript"},
    {ScriptRunner::python3, "python3", "Python 3", "/usr/bin/python3", "py", "text/x-python"},
    {ScriptRunner::ruby, "ruby", "Ruby", "/usr/bin/ruby", "rb", "application/x-ruby"},
    {ScriptRunner::perl, "perl", "Perl", "/usr/bin/perl", "pl", "application/x-perl"},
    {ScriptRunner::swift, "swift", "Swift", "/usr/bin/swift", "swift", "text/x-swift"},
    {ScriptRunner::osascript, "osascript", "AppleScript", "/usr/bin/osascript", "scpt",
     "application/x-applescript"},
    {ScriptRunner::node, "node", "Node.js", "/usr/bin/node", "js", "application/javascript"},
}};

// No bounds check; every enumerator is in range because the table has exactly nine rows.
const Row& row(ScriptRunner runner) {
    return rows[static_cast<std::size_t>(runner)];
}

} // namespace

// Built once, on the first call, from the table's runner column, so its order is table order.
const std::array<ScriptRunner, 9>& allScriptRunners() {
    static const std::array<ScriptRunner, 9> all = [] {
        std::array<ScriptRunner, 9> result{};
        for (std::size_t i = 0; i < rows.size(); ++i)
            result[i] = rows[i].runner;
        return result;
    }();
    return all;
}

// Exact, case-sensitive match: "python3" finds a runner, "Python3" finds none.
std::optional<ScriptRunner> scriptRunnerFromRaw(QStringView raw) {
    for (const Row& candidate : rows) {
        if (raw == QLatin1String(candidate.raw))
            return candidate.runner;
    }
    return std::nullopt;
}

std::optional<ScriptRunner> scriptRunnerForExtension(QStringView ext) {
    for (const Row& candidate : rows) {
        if (ext == QLatin1String(candidate.fileExtension))
            return candidate.runner;
    }
    return std::nullopt;
}

QString rawValue(ScriptRunner runner) {
    return QString::fromLatin1(row(runner).raw);
}

QString displayName(ScriptRunner runner) {
    return QString::fromLatin1(row(runner).displayName);
}

QString interpreterPath(ScriptRunner runner) {
    return QString::fromLatin1(row(runner).interpreterPath);
}

QString fileExtension(ScriptRunner runner) {
    return QString::fromLatin1(row(runner).fileExtension);
}

namespace {

// An empty path, or one with an embedded NUL, is rejected first; `c_str` would cut the path short
// at the NUL, and a different file would be checked. A directory with its execute bit set fails
// `S_ISREG`.
bool executableFileAt(const std::string& path) {
    struct stat info {};
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

bool isInstalled(ScriptRunner runner) {
    return executableFileAt(row(runner).interpreterPath);
}

// Only the first `executableHeadBytes` bytes are read. When the file cannot be read or has no "#!"
// line, `interpreter` stays empty, fails the '/' test, and none is returned.
std::optional<QString> missingInterpreter(const forgekit::FilePath& script,
                                          std::optional<ScriptRunner> runner) {
    std::string interpreter;
    if (runner) {
        interpreter = row(*runner).interpreterPath;
    } else if (const auto head = readFilePrefix(script, static_cast<qint64>(forgekit::executableHeadBytes))) {
        const auto named = shebangInterpreters(*head);
        if (!named.empty())
            interpreter = named.front().path;
    }
    // A name without a folder is looked for where the script is started from: no folder to say it is missing
    // from.
    if (!interpreter.starts_with('/') || executableFileAt(interpreter))
        return std::nullopt;
    return QString::fromStdString(interpreter);
}

QString interpreterNotInstalledText(const QString& path) {
    return QStringLiteral("the interpreter ") + path + QStringLiteral(" is not installed");
}

// The query uses a dummy name "x.<ext>" with MatchExtension, so only the name is matched and no
// file is opened. For fish it asks about "x.fish"; if that extension is unknown, the result is
// "application/x-shellscript" from the table.
QString utType(ScriptRunner runner) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + fileExtension(runner),
                                                           QMimeDatabase::MatchExtension);
    // The default type (application/octet-stream) is what the database answers for an extension it does
    // not know.
    if (type.isValid() && !type.isDefault())
        return type.name();
    return QString::fromLatin1(row(runner).fallbackType);
}

} // namespace dawnbox
