#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace dawnbox {

/// The script interpreters the system knows, in the fixed order that every lookup walks. The raw value of a
/// runner is its case name.
enum class ScriptRunner { sh, zsh, fish, python3, ruby, perl, swift, osascript, node };

/// Every runner, in table order.
const std::array<ScriptRunner, 9>& allScriptRunners();
/// The runner whose raw value is exactly `raw` (case-sensitive); none for any other text.
std::optional<ScriptRunner> scriptRunnerFromRaw(QStringView raw);
/// The first runner whose file extension is exactly `ext` (without the dot); none for any other text.
std::optional<ScriptRunner> scriptRunnerForExtension(QStringView ext);

/// "sh", "zsh", ... "node".
QString rawValue(ScriptRunner runner);
/// The name shown to the user ("Bash" for sh, although its interpreter is /bin/sh).
QString displayName(ScriptRunner runner);
/// Where the interpreter is installed; no other location is tried.
QString interpreterPath(ScriptRunner runner);
/// The file extension of the runner's scripts, without the dot; compared exactly wherever it is used.
QString fileExtension(ScriptRunner runner);
/// The MIME type of the runner's scripts: what the MIME database gives for the file extension, else a fixed
/// type of our own. Never empty.
QString utType(ScriptRunner runner);

/// Whether the runner's interpreter is installed: an executable file is at its path.
bool isInstalled(ScriptRunner runner);

/// The interpreter that runs the script at `script` when it cannot be found: the runner's path when the
/// script runs through `runner`, else the absolute path its "#!" line names, as the kernel reads it. None
/// when that interpreter is installed, or when the script names none.
std::optional<QString> missingInterpreter(const forgekit::FilePath& script,
                                          std::optional<ScriptRunner> runner);
/// Why a script cannot start whose interpreter at `path` is missing: "the interpreter /usr/bin/fish is not
/// installed".
QString interpreterNotInstalledText(const QString& path);

inline size_t qHash(ScriptRunner runner, size_t seed = 0) {
    return qHash(rawValue(runner), seed);
}

} // namespace dawnbox
