/*
 * Builds a new paragraph block format set only to horizontal centring.
 */
#include "Forgekit/Extensions/ParagraphStyle.h"

namespace forgekit {

QTextBlockFormat centeredParagraphStyle() {
    QTextBlockFormat format;
    // AlignHCenter leaves vertical alignment unset.
    format.setAlignment(Qt::AlignHCenter);
    return format;
}

} // namespace forgekit
