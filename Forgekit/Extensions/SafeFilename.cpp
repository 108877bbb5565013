#include "Forgekit/Extensions/SafeFilename.h"

namespace forgekit {

namespace {
// The characters that `safeFilename` replaces, tested one by one rather than by a regular expression.
bool matchesSafeFilenamePattern(char16_t c) {
    switch (c) {
    case u'/':
    case u':':
    case u'{':
    case u'}':
    case u'<':
    case u'>':
    case u'*':
    case u'|':
    case u'$':
    case u'#':
    case u'&':
    case u'^':
    case u';':
    case u'\'':
    case u'"':
    case u'`':
        return true;
    default:
        // Control characters 0x00-0x1F, except the carriage return.
        return c < 0x20 && c != 0x0D;
    }
}
} // namespace

QString safeFilename(const QString& text) {
    QString result = text;
    for (auto& c : result) {
        if (matchesSafeFilenamePattern(c.unicode()))
            c = QLatin1Char('_');
    }
    return result;
}

} // namespace forgekit
