#include "app/engine/RunOutputFolders.h"

#include "Forgekit/ProcessUtil/CaptureFolders.h"
#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"

#include <cerrno>
#include <iterator>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::CaptureRemoval;

namespace {

// Removes the capture folders `folders` of ended runs. Background thread.
void removeFolders(const std::vector<forgekit::FilePath>& folders) {
    for (const auto& folder : folders) {
        const CaptureRemoval outcome = forgekit::removeCaptureFolderOfEndedRun(folder);
        const int error = errno;
        switch (outcome) {
        case CaptureRemoval::removed:
        case CaptureRemoval::missing:
            break;
        case CaptureRemoval::notOwn:
            AppLogger::error(QStringLiteral("Leaving the output folder ") + folder.string() +
                             QStringLiteral(": it is no longer a private folder of the user's"));
            break;
        case CaptureRemoval::foreignContent:
            AppLogger::info(QStringLiteral("Leaving the output folder ") + folder.string() +
                            QStringLiteral(": it holds files that the run did not make"));
            break;
        case CaptureRemoval::failed:
            AppLogger::error(QStringLiteral("Cannot remove the output folder ") + folder.string() +
                             QStringLiteral(": ") + forgekit::errorTextWithDescriptorLimit(error));
            break;
        }
    }
}

bool hasEnded(const std::weak_ptr<forgekit::Process>& process) {
    const auto held = process.lock();
    return !held || !held->isRunning();
}

} // namespace

RunOutputFolders::~RunOutputFolders() {
    release();
}

void RunOutputFolders::add(const std::shared_ptr<forgekit::Process>& process) {
    if (!process)
        return;
    const auto output = process->stdoutFilePath();
    const auto folder = output ? forgekit::captureFolderOf(*output) : std::nullopt;
    if (!folder)
        return;
    m_runs.push_back({process, *folder});
    release();
}

void RunOutputFolders::takeOver(RunOutputFolders& previous) {
    if (&previous == this || previous.m_runs.empty())
        return;
    // The other item's runs came first: this item's begin with the run it takes over.
    m_runs.insert(m_runs.begin(), std::make_move_iterator(previous.m_runs.begin()),
                  std::make_move_iterator(previous.m_runs.end()));
    previous.m_runs.clear();
    release();
}

void RunOutputFolders::release() {
    // An ended run needs its process no more: a weak reference would keep the process object's memory.
    for (Run& run : m_runs) {
        if (!run.process.expired() && hasEnded(run.process))
            run.process.reset();
    }
    if (m_runs.size() <= keptRuns)
        return;
    std::vector<forgekit::FilePath> ended;
    std::size_t excess = m_runs.size() - keptRuns;
    // Oldest first; one that still runs (a child that outlived a stop) waits for a later turn.
    for (auto run = m_runs.begin(); run != m_runs.end() && excess > 0;) {
        if (hasEnded(run->process)) {
            ended.push_back(std::move(run->folder));
            run = m_runs.erase(run);
            --excess;
        } else {
            ++run;
        }
    }
    if (!ended.empty())
        forgekit::runInBackground([ended = std::move(ended)] { removeFolders(ended); });
}

} // namespace dawnbox
