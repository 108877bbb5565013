#pragma once

#include <QString>

namespace forgekit {

/// The text with every character that cannot stand in a file name replaced by "_": "/", ":", "{", "}", "<",
/// ">", "*", "|", "$", "#", "&", "^", ";", the three quotes and the control characters other than carriage
/// return. The result has as many characters as the text.
QString safeFilename(const QString& text);

} // namespace forgekit
