#include "Forgekit/Extensions/CharacterSet.h"

#include <QChar>
#include <functional>

namespace forgekit {

CharacterSet::CharacterSet(std::initializer_list<char32_t> codePoints) {
    for (char32_t c : codePoints)
        insert(c);
}

CharacterSet CharacterSet::fromCharacters(const QString& text) {
    CharacterSet set;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            set.insert(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            set.insert(c.unicode());
        }
    }
    return set;
}

CharacterSet CharacterSet::fromRange(char32_t first, char32_t last) {
    CharacterSet set;
    for (char32_t c = first; c <= last && c <= maxCodePoint; ++c)
        set.insert(c);
    return set;
}

CharacterSet CharacterSet::fromBitmapRepresentation(const QByteArray& bitmap) {
    CharacterSet set;
    qsizetype position = 0;
    int plane = 0;
    while (position < bitmap.size() && plane <= 16) {
        const QByteArray block = bitmap.mid(position, planeBytes);
        if (block.count('\0') != block.size()) {
            set.m_planes[plane] = block;
            set.m_planes[plane].resize(planeBytes, '\0');
        }
        position += planeBytes;
        if (position >= bitmap.size())
            break;
        plane = static_cast<unsigned char>(bitmap.at(position++));
    }
    return set;
}

namespace {
CharacterSet byCategory(const std::function<bool(QChar::Category)>& wanted) {
    CharacterSet set;
    for (char32_t c = 0; c <= CharacterSet::maxCodePoint; ++c) {
        if (wanted(QChar::category(c)))
            set.insert(c);
    }
    return set;
}
} // namespace

const CharacterSet& CharacterSet::decimalDigits() {
    static const CharacterSet set =
        byCategory([](QChar::Category c) { return c == QChar::Number_DecimalDigit; });
    return set;
}

const CharacterSet& CharacterSet::lowercaseLetters() {
    static const CharacterSet set =
        byCategory([](QChar::Category c) { return c == QChar::Letter_Lowercase; });
    return set;
}

const CharacterSet& CharacterSet::alphanumerics() {
    static const CharacterSet set = byCategory([](QChar::Category c) {
        return (c >= QChar::Mark_NonSpacing && c <= QChar::Number_Other) ||
               (c >= QChar::Letter_Uppercase && c <= QChar::Letter_Other);
    });
    return set;
}

void CharacterSet::insert(char32_t codePoint) {
    if (codePoint > maxCodePoint)
        return;
    QByteArray& plane = m_planes[codePoint >> 16];
    if (plane.isEmpty())
        plane = QByteArray(planeBytes, '\0');
    const char32_t offset = codePoint & 0xFFFF;
    plane[offset >> 3] = static_cast<char>(plane[offset >> 3] | (1 << (offset & 7)));
}

void CharacterSet::remove(char32_t codePoint) {
    if (!contains(codePoint))
        return;
    QByteArray& plane = m_planes[codePoint >> 16];
    const char32_t offset = codePoint & 0xFFFF;
    plane[offset >> 3] = static_cast<char>(plane[offset >> 3] & ~(1 << (offset & 7)));
    if (plane.count('\0') == plane.size())
        plane.clear();
}

bool CharacterSet::contains(char32_t codePoint) const {
    if (codePoint > maxCodePoint)
        return false;
    const QByteArray& plane = m_planes[codePoint >> 16];
    if (plane.isEmpty())
        return false;
    const char32_t offset = codePoint & 0xFFFF;
    return (static_cast<unsigned char>(plane[offset >> 3]) >> (offset & 7)) & 1;
}

bool CharacterSet::isEmpty() const {
    for (const auto& plane : m_planes) {
        if (!plane.isEmpty())
            return false;
    }
    return true;
}

bool CharacterSet::operator==(const CharacterSet& other) const {
    return m_planes == other.m_planes;
}

QByteArray CharacterSet::bitmapRepresentation() const {
    QByteArray bitmap = m_planes[0].isEmpty() ? QByteArray(planeBytes, '\0') : m_planes[0];
    for (int plane = 1; plane <= 16; ++plane) {
        if (m_planes[plane].isEmpty())
            continue;
        bitmap.append(static_cast<char>(plane));
        bitmap.append(m_planes[plane]);
    }
    return bitmap;
}

std::vector<char32_t> CharacterSet::scalarValues() const {
    const QByteArray bitmap = bitmapRepresentation();
    std::vector<char32_t> values;
    char32_t base = 0;
    for (qsizetype position = 0; position < bitmap.size(); ++position) {
        const auto byte = static_cast<unsigned char>(bitmap.at(position));
        const auto offset = static_cast<char32_t>(position % (planeBytes + 1));
        if (offset == planeBytes) {
            base = static_cast<char32_t>(byte) * 0x10000;
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1)
                values.push_back(base + 8 * offset + static_cast<char32_t>(bit));
        }
    }
    return values;
}

QStringList CharacterSet::characters() const {
    QStringList result;
    for (char32_t value : scalarValues()) {
        if ((value >= 0xD800 && value <= 0xDFFF) || value > maxCodePoint)
            continue;
        result.append(QString::fromUcs4(&value, 1));
    }
    return result;
}

} // namespace forgekit
