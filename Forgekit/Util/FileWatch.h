#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/Observable.h"

#include <functional>

namespace forgekit {

/// Watches of single files for writes. All watches share one inotify instance of the process, read on the
/// main loop, and they cost nothing while their files keep still.
///
/// A handler runs on the main thread once per reading in which its file was written to, truncated, had its
/// attributes changed, or was removed or moved away (the watch then ends). The instance is read at most once
/// per `pacingMs`: a file written without pause wakes the program a few times a second, however often it
/// is written and however many watch it. Main thread only.
class FileWatch {
public:
    static constexpr int pacingMs = 250;

    FileWatch() = delete;

    /// Watches the file at `path` (symbolic links followed) until the subscription ends. The subscription is
    /// inactive, and nothing is ever called, when the file cannot be watched (it is missing, or the system
    /// has no watch left; the latter is logged once).
    [[nodiscard]] static Subscription watch(const FilePath& path, std::function<void()> changed);
};

} // namespace forgekit
