#pragma once

#include <QTextBlockFormat>

namespace forgekit {

/// A new paragraph style with centred alignment.
QTextBlockFormat centeredParagraphStyle();

} // namespace forgekit
