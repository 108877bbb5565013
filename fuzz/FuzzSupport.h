#pragma once

// What the fuzz targets share: the application object that Qt's readers expect, a private folder for the
// targets that read files, and the input as bytes.

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

/// The input as bytes (a copy: Qt's readers may keep what they were given).
inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// Makes the application object once (offscreen, no session bus), so that readers that use the event loop,
/// timers or the settings find one.
void ensureApplication();

/// A folder of this process's own below $TMPDIR (else /tmp), made once and emptied when the process ends;
/// $HOME and the XDG folders point into it, so that nothing a target does reaches the user's files.
const forgekit::FilePath& privateFolder();

/// Writes `content` to `path` (replacing it); aborts when it cannot, since the run would test nothing.
void writeFile(const forgekit::FilePath& path, const QByteArray& content);

} // namespace fuzzsupport
