#include "app/engine/ProcessTracking.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "platform/InstalledServices.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

#include <QStringDecoder>
#include <string>

namespace dawnbox {

using forgekit::FilePath;

namespace {

std::optional<FilePath> outputFile(const std::vector<QByteArray>& pieces, const char* variable) {
    const QByteArray prefix = QByteArray(variable) + '=';
    for (const QByteArray& piece : pieces) {
        if (!piece.startsWith(prefix))
            continue;
        QByteArray value = piece;
        value.replace(prefix, QByteArray());
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(value);
        if (!decoder.hasError())
            return forgekit::existingFilePath(text);
        // A path that is no UTF-8 text is still a path: kept byte for byte rather than mangled.
        return forgekit::existingFilePath(FilePath(value.toStdString()));
    }
    return std::nullopt;
}

} // namespace

ProcessOutputFiles processOutputFilePaths(pid_t pid) {
    return outputFilesIn(readProcessEnvironment(pid));
}

ProcessOutputFiles outputFilesIn(const std::vector<QByteArray>& environment) {
    return {outputFile(environment, forgekit::Process::stdoutVariable),
            outputFile(environment, forgekit::Process::stderrVariable)};
}

std::optional<QDateTime> processStartTime(pid_t pid) {
    if (const auto workspace = platform::installed<platform::Workspace>("to read when a process started")) {
        if (const auto application = workspace->runningApplication(pid))
            return application->launchDate();
    }
    const auto table = platform::installed<platform::ProcessTable>("to read when a process started");
    return table ? table->startTime(pid) : std::nullopt;
}

std::vector<QByteArray> readProcessEnvironment(pid_t pid) {
    const auto table = platform::installed<platform::ProcessTable>("to read a process's environment");
    return table ? table->argumentsAndEnvironment(pid) : std::vector<QByteArray>();
}

} // namespace dawnbox
