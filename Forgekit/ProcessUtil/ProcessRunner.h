#pragma once

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace forgekit {

/// The result of `runProcess`.
struct ProcessStatus {
    /// The whole "stdout" file, read after the command ended; none when the command was not waited for, could
    /// not be launched, or the file could not be read.
    std::optional<QByteArray> output;
    /// The same for the "stderr" file.
    std::optional<QByteArray> error;
    bool success = false;
    /// The launched process; none when it could not be launched.
    ProcessPtr process;

    /// `output` as UTF-8 without white space and line breaks at both ends; none when absent or not UTF-8.
    std::optional<QString> outputString() const;
    /// The same for `error`.
    std::optional<QString> errorString() const;
};

/// Starts `launchPath` (used as given, never searched for in PATH) with its standard output and standard
/// error going to the files "stdout" and "stderr" of a new private folder under the user's temporary folder:
/// <temporary folder>/<new folder>/<safe launch path>(<safe arguments joined by blanks>)/{stdout,stderr}.
/// The child gets `environment` (this program's own when none) with `__dawnbox_stdout` and `__dawnbox_stderr`
/// set to the two files' paths. Gives none, and logs nothing, when the folder, the files or the child cannot
/// be created; the folder is then removed again. The folder of a started child stays.
ProcessPtr launchCapturingOutput(const FilePath& launchPath, const QStringList& arguments,
                                 const std::optional<ProcessEnvironment>& environment = std::nullopt);

/// Runs a command through `launchCapturingOutput`. With `wait`, blocks until it ends or `timeLimit` seconds
/// pass (then it is asked to terminate and the run counts as failed), reads both files and removes the
/// capture folder; success means the command ended with status 0. Without `wait`, returns at once with
/// success true, no outputs and the running process, whose folder stays.
ProcessStatus runProcess(const FilePath& launchPath, const QStringList& arguments,
                         std::optional<double> timeLimit = std::nullopt,
                         const std::optional<ProcessEnvironment>& environment = std::nullopt,
                         bool wait = true);

/// `runProcess` of `shellPath` with the arguments "-c" and `command`.
ProcessStatus shell(const FilePath& shellPath, const QString& command,
                    std::optional<double> timeLimit = std::nullopt,
                    const std::optional<ProcessEnvironment>& environment = std::nullopt, bool wait = true);

/// Starts a child whose standard output and standard error go to the null device.
ProcessPtr launchWithNullOutput(const FilePath& launchPath, const QStringList& arguments,
                                const std::optional<ProcessEnvironment>& environment = std::nullopt);

/// Starts a child that shares this program's standard output and standard error.
ProcessPtr launchProcess(const FilePath& launchPath, const QStringList& arguments,
                         const std::optional<ProcessEnvironment>& environment = std::nullopt);

} // namespace forgekit
