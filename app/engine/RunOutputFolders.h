#pragma once

#include "Forgekit/Util/FilePath.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace forgekit {
class Process;
} // namespace forgekit

namespace dawnbox {

/// The capture folders of the runs of one item that this program started, oldest first, so that they do not
/// pile up: once a run has ended and newer ones exist, the folders beyond the latest `keptRuns` go, removed
/// on the background pool (`forgekit::removeCaptureFolderOfEndedRun`). The folder of a run that still runs
/// stays until a later run finds it ended. A process found running (adopted) is never added: its folder is
/// not this program's to remove. Part of the item's launcher; main thread.
class RunOutputFolders {
public:
    /// The runs whose folders stay, the latest one included: "View output" shows the latest, and the log of
    /// the last failures names the ones before it.
    static constexpr std::size_t keptRuns = 5;

    RunOutputFolders() = default;
    RunOutputFolders(const RunOutputFolders&) = delete;
    RunOutputFolders& operator=(const RunOutputFolders&) = delete;
    /// An item that goes (its file removed or deleted) lets go of its ended runs beyond the kept ones.
    ~RunOutputFolders();

    /// `process` was started by this program with its output captured in a folder of its own: it is the
    /// item's latest run.
    void add(const std::shared_ptr<forgekit::Process>& process);
    /// The item is the file of `previous` under another name: the runs of both are one item's.
    void takeOver(RunOutputFolders& previous);
    /// The folders known, kept or still running.
    std::size_t count() const { return m_runs.size(); }

private:
    /// Hands the folders of ended runs beyond `keptRuns` to the pool for removal.
    void release();

    struct Run {
        std::weak_ptr<forgekit::Process> process;
        forgekit::FilePath folder;
    };
    std::vector<Run> m_runs;
};

} // namespace dawnbox
