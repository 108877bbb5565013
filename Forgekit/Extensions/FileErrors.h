#pragma once

// For the file helpers' own sources: errors of file-system calls and the C string of a path for them.

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <cerrno>
#include <string>

namespace forgekit::filedetail {

inline const QString errorDomain = QStringLiteral("NSPOSIXErrorDomain");

inline PlatformError fileError(int error, const QString& what) {
    return PlatformError(errorDomain, error, what + QStringLiteral(": ") + strerrorText(error));
}

inline QString quoted(const FilePath& path) {
    return QLatin1Char('\'') + path.string() + QLatin1Char('\'');
}

// The C string of the path. A path holding a NUL byte would name another file to the kernel.
inline const char* cPath(const FilePath& path) {
    if (path.native().find('\0') != std::string::npos)
        throw fileError(EINVAL, QStringLiteral("Invalid path ") + quoted(path));
    return path.native().c_str();
}

} // namespace forgekit::filedetail
