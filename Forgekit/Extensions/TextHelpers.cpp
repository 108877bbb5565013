#include "Forgekit/Extensions/TextHelpers.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <vector>

namespace forgekit {

namespace {

bool isRegionalIndicatorAt(QStringView text, qsizetype index) {
    // U+1F1E6 to U+1F1FF, the letters that pair up into flags.
    return index + 1 < text.size() && text[index].unicode() == 0xD83C &&
           text[index + 1].unicode() >= 0xDDE6 && text[index + 1].unicode() <= 0xDDFF;
}

// Walks the character boundaries of a text. Qt's grapheme finder stops pairing regional indicators after an
// emoji earlier in the text (a flag behind a smiley counts as two characters), so runs of them are paired
// here: a character that starts with one takes the next one too.
class CharacterWalker {
public:
    explicit CharacterWalker(QStringView text)
        : m_text(text)
        , m_finder(QTextBoundaryFinder::Grapheme, text.data(), text.size()) {}

    /// The end of the next character, or -1 at the end of the text.
    qsizetype next() {
        if (m_position >= m_text.size())
            return -1;
        qsizetype end = 0;
        if (isRegionalIndicatorAt(m_text, m_position)) {
            end = m_position + 2;
            if (isRegionalIndicatorAt(m_text, end))
                end += 2;
            // A third one starts the next character; anything else may still extend this one.
            if (!isRegionalIndicatorAt(m_text, end)) {
                m_finder.setPosition(end);
                if (!m_finder.isAtBoundary())
                    end = m_finder.toNextBoundary();
            }
        } else {
            m_finder.setPosition(m_position);
            end = m_finder.toNextBoundary();
        }
        if (end < 0)
            end = m_text.size();
        m_position = end;
        return end;
    }

private:
    QStringView m_text;
    QTextBoundaryFinder m_finder;
    qsizetype m_position = 0;
};

bool hasOnlyFiniteNumbers(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const auto array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& v) { return hasOnlyFiniteNumbers(v); });
    }
    case QJsonValue::Object: {
        const auto object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& v) { return hasOnlyFiniteNumbers(v); });
    }
    default:
        return true;
    }
}

std::optional<QString> encode(const QJsonValue& value, QJsonDocument::JsonFormat format) {
    // Qt writes a number that is not finite as null, which would turn the value into another one.
    if (value.isUndefined() || !hasOnlyFiniteNumbers(value))
        return std::nullopt;
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(format));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(format));
    // A document holds only objects and arrays: encode a lone value inside an array and take the brackets
    // off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<QJsonValue> documentValue(const QJsonDocument& document) {
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

} // namespace

std::vector<qsizetype> detail::characterBoundaries(QStringView text) {
    std::vector<qsizetype> bounds{0};
    CharacterWalker walker(text);
    for (auto end = walker.next(); end != -1; end = walker.next())
        bounds.push_back(end);
    return bounds;
}

qsizetype characterCount(QStringView text) {
    return static_cast<qsizetype>(detail::characterBoundaries(text).size()) - 1;
}

bool hasMoreCharactersThan(QStringView text, qsizetype limit) {
    // A character takes at least one UTF-16 unit.
    if (text.size() <= limit)
        return false;
    if (limit < 0)
        return true;
    CharacterWalker walker(text);
    qsizetype count = 0;
    while (walker.next() != -1) {
        if (++count > limit)
            return true;
    }
    return false;
}

QString characterAt(const QString& text, qint64 position) {
    const auto bounds = detail::characterBoundaries(text);
    const auto count = static_cast<qint64>(bounds.size()) - 1;
    if (count == 0)
        return QString();
    qint64 index = 0;
    if (position > 0)
        index = std::min(position, count - 1);
    else if (position < 0)
        index = position <= -count ? 0 : count + position;
    return text.mid(bounds[index], bounds[index + 1] - bounds[index]);
}

QString substring(const QString& text, qint64 from, qint64 to) {
    if (from < 0 || to <= 0 || from > to)
        return QString();
    const auto bounds = detail::characterBoundaries(text);
    const auto count = static_cast<qint64>(bounds.size()) - 1;
    const qint64 pieceCount = std::min(to, count);
    const qint64 keep = std::min(to - from, pieceCount);
    const auto start = bounds[pieceCount - keep];
    return text.mid(start, bounds[pieceCount] - start);
}

std::optional<QString> jsonString(const QJsonValue& value) {
    return encode(value, QJsonDocument::Compact);
}

std::optional<QString> jsonString(const QJsonDocument& document) {
    const auto value = documentValue(document);
    return value ? encode(*value, QJsonDocument::Compact) : std::nullopt;
}

std::optional<QString> prettyJSONString(const QJsonValue& value) {
    return encode(value, QJsonDocument::Indented);
}

std::optional<QString> prettyJSONString(const QJsonDocument& document) {
    const auto value = documentValue(document);
    return value ? encode(*value, QJsonDocument::Indented) : std::nullopt;
}

QString literalMnemonicText(const QString& text) {
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

namespace detail {

std::optional<QJsonValue> decodeJSONValue(const QString& text) {
    // Strict UTF-8: a lone surrogate would otherwise be replaced silently.
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    // Qt's parser takes only an object or an array at the top: parse the text as the one element of an
    // array so that a lone number, string, Boolean or null decodes too. A text of two values ("1,2") gives
    // two elements and is refused.
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace detail

} // namespace forgekit
