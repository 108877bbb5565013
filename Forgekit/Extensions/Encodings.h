#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

// Byte buffers (QByteArray) written as text: hexadecimal, Base64, UTF-8 with a byte-per-character fallback,
// and percent-encoding. Percent-encoding keeps letters, marks and digits of any script and writes every
// other character as its UTF-8 bytes, each "%" plus two upper-case hexadecimal digits.

namespace forgekit {

/// A byte buffer holding the same bytes.
QByteArray toData(std::span<const std::uint8_t> bytes);

/// The bytes decoded as UTF-8; none when they are not valid UTF-8. A byte order mark is kept.
std::optional<QString> utf8String(const QByteArray& data);

/// One two-digit lower-case hexadecimal text per byte, in order.
QStringList hexBytes(const QByteArray& data);
/// Two hexadecimal digits per byte with no separator, upper case when `uppercase` is true.
QString hexString(const QByteArray& data, bool uppercase);
/// Two lower-case hexadecimal digits per byte, joined with `separator`, then percent-encoded when asked.
QString hexString(const QByteArray& data, const QString& separator, bool percentEncoded = false);
inline QString hexString(const QByteArray& data, const char* separator, bool percentEncoded = false) {
    // Without this overload a literal separator would silently choose the bool form above.
    return hexString(data, QString::fromUtf8(separator), percentEncoded);
}

/// Base64 with "=" padding and no line breaks, then percent-encoded when asked.
QString base64String(const QByteArray& data, bool percentEncoded = false);

/// Base64 when `base64` is true (it wins over `hex`); else the hexadecimal bytes joined with `separator`
/// when `hex` is true; else the UTF-8 text, or, for bytes that are not UTF-8, one character per byte (the
/// code point equal to the byte, as in Latin-1) joined with `separator`. Then percent-encoded when asked.
QString encodedString(const QByteArray& data, bool hex, bool base64, bool percentEncoded,
                      const QString& separator);
/// encodedString without hex or Base64, percent-encoded.
QString percentEncodedString(const QByteArray& data, const QString& separator);

/// The text percent-encoded as described above. Text that is not valid UTF-16 (a lone surrogate) has no
/// UTF-8 form to encode and comes back unchanged.
QString percentEncoded(const QString& text);

} // namespace forgekit
