#pragma once

#include <QString>

namespace forgekit {

/// The SHA-1 digest of the text's UTF-8 bytes as 40 lower-case hexadecimal digits. A stable, file-name-safe
/// identifier for a text; not a security measure.
QString sha1(const QString& text);

} // namespace forgekit
