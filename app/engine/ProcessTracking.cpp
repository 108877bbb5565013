/*
 * Answers questions about a process by pid through the installed platform services: output files
 * are found in the environment that the process table reads, and the start time comes from the
 * workspace's application launch date, else from the process table.
 */
#include "app/engine/ProcessTracking.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "platform/InstalledServices.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

namespace dawnbox {

ProcessOutputFiles processOutputFilePaths(pid_t pid) {
    return outputFilesIn(readProcessEnvironment(pid));
}

ProcessOutputFiles outputFilesIn(const std::vector<QByteArray>& environment) {
    using forgekit::Process;
    return {Process::outputFileIn(environment, Process::stdoutVariable),
            Process::outputFileIn(environment, Process::stderrVariable)};
}

std::optional<QDateTime> processStartTime(pid_t pid) {
    if (const auto workspace = platform::installed<platform::Workspace>("to read when a process started")) {
        // When the workspace does not know the process as an application, this falls through to
        // the process table instead of returning none.
        if (const auto application = workspace->runningApplication(pid))
            return application->launchDate();
    }
    const auto table = platform::installed<platform::ProcessTable>("to read when a process started");
    return table ? table->startTime(pid) : std::nullopt;
}

std::vector<QByteArray> readProcessEnvironment(pid_t pid) {
    const auto table = platform::installed<platform::ProcessTable>("to read a process's environment");
    // Without an installed table the environment is empty, so outputFilesIn finds neither file.
    return table ? table->argumentsAndEnvironment(pid) : std::vector<QByteArray>();
}

} // namespace dawnbox
