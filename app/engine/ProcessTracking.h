#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <sys/types.h>
#include <vector>

// What can be learnt about a running process that this program may not have started: its arguments and
// environment, the output files it was given, and when it started. Every answer is "none" (or empty) when
// the process has ended, belongs to another user, or cannot be read; nothing here logs.

namespace dawnbox {

/// The output files named in a process's environment.
struct ProcessOutputFiles {
    /// From `__dawnbox_stdout`; none without the variable or when nothing exists at the path.
    std::optional<forgekit::FilePath> stdoutFilePath;
    /// From `__dawnbox_stderr`, likewise.
    std::optional<forgekit::FilePath> stderrFilePath;
};

/// The standard-output and standard-error files that `pid`'s environment names (see `outputFilesIn`).
ProcessOutputFiles processOutputFilePaths(pid_t pid);

/// The output files that environment entries ("NAME=value", as bytes) name: for each variable the first
/// entry that begins with its name and "=", with every occurrence of that prefix removed, kept when
/// something exists at the rest.
ProcessOutputFiles outputFilesIn(const std::vector<QByteArray>& environment);

/// When `pid` started: an application's launch date when the workspace knows the process as an application,
/// else what the process table tells (/proc); none when neither can tell.
std::optional<QDateTime> processStartTime(pid_t pid);

/// The executable's path, the arguments and the environment entries of `pid`, in this order and as bytes,
/// empty pieces left out. Empty when the process cannot be read.
std::vector<QByteArray> readProcessEnvironment(pid_t pid);

} // namespace dawnbox
