#pragma once

// A folder that the Trash takes for the top of a file system of its own, through its seam on the identity
// of file systems: the Trash of another volume without mounting one. Header-only: executables that use it
// link the platform layer.

#include "platform/linux/FreedesktopTrash.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <limits>

namespace testsupport {

class SeparateVolume {
public:
    /// `folder` (made when missing) and everything below it lie on another file system than the rest.
    explicit SeparateVolume(const QString& folder) {
        QDir().mkpath(folder);
        const forgekit::FilePath top(QFileInfo(folder).canonicalFilePath());
        platform::setVolumeOfForTesting(
            [top](const forgekit::FilePath& path,
                  std::optional<platform::Volume> real) -> std::optional<platform::Volume> {
                if (real && path.startsWith(top))
                    return platform::Volume{std::numeric_limits<std::uint64_t>::max(), 0};
                return real;
            });
    }
    ~SeparateVolume() { platform::setVolumeOfForTesting(nullptr); }
    SeparateVolume(const SeparateVolume&) = delete;
    SeparateVolume& operator=(const SeparateVolume&) = delete;
};

} // namespace testsupport
