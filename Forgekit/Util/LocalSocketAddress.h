#pragma once

#include "Forgekit/Util/FileSystem.h"

#include <QString>

namespace forgekit {

/// A name under which a local (Unix domain) socket file can be bound or connected to, whatever the length of
/// its path. A socket address holds only about a hundred bytes of path, so a socket in a deep folder (a long
/// XDG_RUNTIME_DIR or TMPDIR) could neither listen nor be reached by its path. Such a path is named through a
/// descriptor of its folder instead: "/proc/self/fd/N/<file>" is the same file for as long as the object
/// lives, so it must outlive every use of `path()` (a server removes its socket file when it closes).
class LocalSocketAddress {
public:
    /// The longest path that is used as it is.
    static constexpr qsizetype longestDirectPath = 100;

    explicit LocalSocketAddress(const QString& socketPath);

    /// The name to bind, listen on or connect to: `socketPath` itself when it is short enough (or its folder
    /// cannot be opened), else the name through the folder's descriptor.
    const QString& path() const { return m_path; }

private:
    QString m_path;
    UniqueFd m_folder;
};

} // namespace forgekit
