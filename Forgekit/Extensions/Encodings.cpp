/*
 * Turns byte buffers into text by hexadecimal, Base64, UTF-8 decoding or a byte-per-character
 * fallback, with optional percent-encoding of the result. encodedString picks one of these forms,
 * and percentEncodedString is encodedString with only percent-encoding. percentEncoded walks the
 * text one code point at a time and keeps only letters, marks and numbers.
 */
#include "Forgekit/Extensions/Encodings.h"

#include "Forgekit/Extensions/NumberFormatting.h"

#include <QStringDecoder>

namespace forgekit {

QByteArray toData(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> utf8String(const QByteArray& data) {
    // Stateless makes each decode start fresh, and hasError then reports any invalid sequence in
    // this buffer alone.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList hexBytes(const QByteArray& data) {
    QStringList result;
    result.reserve(data.size());
    for (char byte : data)
        result.append(hexString(static_cast<std::uint8_t>(byte)));
    return result;
}

QString hexString(const QByteArray& data, bool uppercase) {
    const QByteArray hex = data.toHex();
    return uppercase ? QString::fromLatin1(hex).toUpper() : QString::fromLatin1(hex);
}

QString hexString(const QByteArray& data, const QString& separator, bool percentEncode) {
    const QString joined = hexBytes(data).join(separator);
    return percentEncode ? percentEncoded(joined) : joined;
}

QString base64String(const QByteArray& data, bool percentEncode) {
    const QString base64 = QString::fromLatin1(data.toBase64());
    return percentEncode ? percentEncoded(base64) : base64;
}

QString encodedString(const QByteArray& data, bool hex, bool base64, bool percentEncode,
                      const QString& separator) {
    QString text;
    if (base64) {
        text = base64String(data);
    } else if (hex) {
        text = hexString(data, separator);
    } else if (auto decoded = utf8String(data)) {
        text = *decoded;
    } else {
        QStringList characters;
        characters.reserve(data.size());
        // Each byte becomes the code point of its unsigned value, so byte 0xE9 gives U+00E9.
        for (char byte : data)
            characters.append(QChar::fromLatin1(byte));
        text = characters.join(separator);
    }
    return percentEncode ? percentEncoded(text) : text;
}

QString percentEncodedString(const QByteArray& data, const QString& separator) {
    return encodedString(data, false, false, true, separator);
}

namespace {
// Relies on the order of QChar::Category: the first range covers the three mark and three number
// categories, the second the five letter categories.
bool isAlphanumeric(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
           (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
}
} // namespace

QString percentEncoded(const QString& text) {
    // Validity guarantees that every high surrogate has a low one after it, so reading at i + 1
    // below stays in range.
    if (!text.isValidUtf16())
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, length);
        const char32_t codePoint =
            length == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
        if (isAlphanumeric(codePoint)) {
            result.append(character);
        } else {
            // Each UTF-8 byte goes through unsigned char so bytes from 0x80 up print as two
            // digits: "€" (U+20AC) becomes "%E2%82%AC" and a space becomes "%20".
            for (char byte : character.toUtf8())
                result.append(QString::asprintf("%%%02X", unsigned(static_cast<unsigned char>(byte))));
        }
        i += length;
    }
    return result;
}

} // namespace forgekit
