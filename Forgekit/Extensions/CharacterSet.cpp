/*
 * Keeps a set of Unicode code points as up to 17 plane bitmaps of 8192 bytes each. A plane is
 * allocated when it gains a member and freed by `remove` when it empties, so an allocated plane
 * always has a member. The constructors and the category sets all go through `insert` and
 * `insertRange`, and the category sets walk the generated run table instead of testing each code
 * point. `bitmapRepresentation` serializes the planes, `fromBitmapRepresentation` reads that
 * format back, and `scalarValues` and `characters` list the members by walking the serialized
 * form.
 */
#include "Forgekit/Extensions/CharacterSet.h"

#include <QChar>
#include <algorithm>
#include <iterator>

namespace forgekit {

CharacterSet::CharacterSet(std::initializer_list<char32_t> codePoints) {
    for (char32_t c : codePoints)
        insert(c);
}

CharacterSet CharacterSet::fromCharacters(const QString& text) {
    CharacterSet set;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair counts as one code point, so 0xD800 0xDC00 gives U+10000. An
        // unpaired high or low surrogate is inserted as its own value.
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
    set.insertRange(first, last);
    return set;
}

CharacterSet CharacterSet::fromBitmapRepresentation(const QByteArray& bitmap) {
    CharacterSet set;
    qsizetype position = 0;
    int plane = 0;
    // The first block is plane 0, and every later block follows a plane-number byte; a number
    // above 16 ends reading at the next check. An all-zero block leaves its plane empty, which
    // keeps the invariant that an allocated plane has a member, and a short final block is padded
    // with zeros.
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

// The general categories of every code point, as runs: a run takes in the code points from its first up to
// the next run's first. The build writes them from Qt's own Unicode data.
struct CategoryRun {
    char32_t first;
    int category;
};
constexpr CategoryRun categoryRuns[] = {
#include "CategoryRuns.inc"
};

} // namespace

CharacterSet CharacterSet::ofCategories(bool (*wanted)(QChar::Category)) {
    CharacterSet set;
    constexpr std::size_t count = std::size(categoryRuns);
    for (std::size_t index = 0; index < count; ++index) {
        if (!wanted(static_cast<QChar::Category>(categoryRuns[index].category)))
            continue;
        // A run ends one before the next run's first, and the last run reaches U+10FFFF. For
        // example, runs starting at 0x30 (Nd) and 0x3A give 0x30 through 0x39.
        const char32_t last = index + 1 < count ? categoryRuns[index + 1].first - 1 : maxCodePoint;
        set.insertRange(categoryRuns[index].first, last);
    }
    return set;
}

const CharacterSet& CharacterSet::decimalDigits() {
    // Each set is built once; C++ makes the initialization of a function-local static thread-safe.
    static const CharacterSet set =
        ofCategories([](QChar::Category c) { return c == QChar::Number_DecimalDigit; });
    return set;
}

const CharacterSet& CharacterSet::lowercaseLetters() {
    static const CharacterSet set =
        ofCategories([](QChar::Category c) { return c == QChar::Letter_Lowercase; });
    return set;
}

const CharacterSet& CharacterSet::alphanumerics() {
    static const CharacterSet set = ofCategories([](QChar::Category c) {
        // These ranges rely on the order of QChar::Category, in which the marks and numbers form
        // one contiguous block and the letters another.
        return (c >= QChar::Mark_NonSpacing && c <= QChar::Number_Other) ||
               (c >= QChar::Letter_Uppercase && c <= QChar::Letter_Other);
    });
    return set;
}

void CharacterSet::insert(char32_t codePoint) {
    // Values above U+10FFFF are ignored without notice.
    if (codePoint > maxCodePoint)
        return;
    // The bits above the low 16 select the plane, and the low 16 select the bit. For example,
    // U+10041 lands in plane 1, byte 8, bit 1.
    QByteArray& plane = m_planes[codePoint >> 16];
    if (plane.isEmpty())
        plane = QByteArray(planeBytes, '\0');
    const char32_t offset = codePoint & 0xFFFF;
    plane[offset >> 3] = static_cast<char>(plane[offset >> 3] | (1 << (offset & 7)));
}

void CharacterSet::insertRange(char32_t first, char32_t last) {
    // Because `last` is clipped first, a range that starts above U+10FFFF, or has first greater
    // than last, inserts nothing.
    last = std::min(last, maxCodePoint);
    while (first <= last) {
        // One plane at a time: the whole bytes in the middle at once, the bits at either end one by one.
        const char32_t planeLast = std::min<char32_t>(last, first | 0xFFFF);
        QByteArray& plane = m_planes[first >> 16];
        if (plane.isEmpty())
            plane = QByteArray(planeBytes, '\0');
        char32_t offset = first & 0xFFFF;
        const char32_t end = (planeLast & 0xFFFF) + 1;
        // For offsets 3 through 20, this loop sets bits 3 to 7, the fill sets byte 1 whole
        // (offsets 8 to 15), and the final loop sets bits 16 to 20.
        for (; offset < end && offset % 8 != 0; ++offset)
            plane[offset >> 3] = static_cast<char>(plane[offset >> 3] | (1 << (offset & 7)));
        const char32_t wholeEnd = end & ~char32_t(7);
        if (offset < wholeEnd) {
            std::fill(plane.begin() + (offset >> 3), plane.begin() + (wholeEnd >> 3), '\xff');
            offset = wholeEnd;
        }
        for (; offset < end; ++offset)
            plane[offset >> 3] = static_cast<char>(plane[offset >> 3] | (1 << (offset & 7)));
        // At 0x10FFFF the next start is 0x110000, which is above `last`, so the loop ends.
        first = planeLast + 1;
    }
}

void CharacterSet::remove(char32_t codePoint) {
    if (!contains(codePoint))
        return;
    QByteArray& plane = m_planes[codePoint >> 16];
    const char32_t offset = codePoint & 0xFFFF;
    plane[offset >> 3] = static_cast<char>(plane[offset >> 3] & ~(1 << (offset & 7)));
    // Freeing an emptied plane keeps `operator==` and `isEmpty` correct, because both look only at
    // whether a plane is allocated and at its bytes.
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
    // Comparing the plane arrays is enough because every allocated plane has a member, so equal
    // sets have the same planes allocated.
    return m_planes == other.m_planes;
}

QByteArray CharacterSet::bitmapRepresentation() const {
    // Plane 0 is always written in full, even when it is empty, so the result is at least 8192
    // bytes long.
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
        // After plane 0, each group has 8193 bytes: offsets 0 to 8191 hold bitmap bytes, and
        // offset 8192 holds the plane number of the next block. For example, position 8201 with
        // plane byte 1 and bit 1 set gives 0x10000 + 8 × 8 + 1 = U+10041.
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
        // Surrogate code points can be members but cannot stand alone as a one-character text, so
        // they are skipped.
        if ((value >= 0xD800 && value <= 0xDFFF) || value > maxCodePoint)
            continue;
        result.append(QString::fromUcs4(&value, 1));
    }
    return result;
}

} // namespace forgekit
