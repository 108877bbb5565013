#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <QStringView>
#include <QUrl>
#include <cstdint>
#include <optional>

// Conversions of outside text (files, the clipboard, text fields, tool output) into typed values. Every
// conversion yields a value or none; none of them throws or logs, and each caller decides what none means.
// All are pure (apart from the existence check) and safe to call from any thread.

namespace forgekit {

/// Longest text, in user-perceived characters before trimming, that `filePath` and `existingFilePath`
/// accept.
inline constexpr qsizetype maxFilePathCharacters = 4096;
/// Longest text, in user-perceived characters before trimming, that `url` and `fileURL` accept.
inline constexpr qsizetype maxURLCharacters = 10240;

/// The text without leading and trailing space, tab, line feed, double quote, single quote, "{", "}" and ",".
/// Nothing else is trimmed: a text ending in carriage return + line feed keeps the carriage return.
QString trimmed(const QString& text);

/// The path the text names, after trimming and expanding a leading "~" or "~user" (an unknown user's
/// "~name" stays as written). None for an empty text or one longer than `maxFilePathCharacters`; a text of
/// only trim characters gives an empty path.
std::optional<FilePath> filePath(const QString& text);

/// `filePath`, kept only when something exists there (symbolic links followed).
std::optional<FilePath> existingFilePath(const QString& text);

/// The URL the trimmed text spells, by the strict URL parser. A text without a ":" anywhere is never a URL;
/// no particular scheme is required. None past `maxURLCharacters`.
std::optional<QUrl> url(const QString& text);

/// A trimmed text beginning with "file:" parsed as a URL, any other text as a file path (relative paths
/// resolve against the current folder; "~" is not expanded). None for an empty text, exactly "file://", or
/// a text past `maxURLCharacters`.
std::optional<QUrl> fileURL(const QString& text);

/// A signed hexadecimal integer. Markers are the lower-case prefix "0x", prefix "x" and suffix "h", all
/// removed before parsing; with `requireMarker` a text without any marker gives none.
std::optional<std::int64_t> hexValue(const QString& text, bool requireMarker);

/// The whole text as a C-locale floating-point number, after turning every "," into "."; none when the text
/// starts with white space or is not entirely consumed.
std::optional<double> doubleValue(const QString& text);
/// `doubleValue` in 32 bits.
std::optional<float> floatValue(const QString& text);
/// For part of a text: the same parse, but "," is not turned into ".".
std::optional<double> doubleValue(QStringView text);

// Decimal integers: an optional "+" or "-" and one or more digits, nothing else. A value outside the type
// gives none; unsigned types accept "-" only in front of zero.
std::optional<std::uint8_t> uint8Value(const QString& text);
std::optional<std::uint16_t> uint16Value(const QString& text);
std::optional<std::uint32_t> uint32Value(const QString& text);
std::optional<std::uint64_t> uint64Value(const QString& text);
std::optional<std::uint64_t> uintValue(const QString& text);
std::optional<std::int8_t> int8Value(const QString& text);
std::optional<std::int16_t> int16Value(const QString& text);
std::optional<std::int32_t> int32Value(const QString& text);
std::optional<std::int64_t> int64Value(const QString& text);
std::optional<std::int64_t> intValue(const QString& text);
std::optional<std::uint32_t> uint32Value(QStringView text);
std::optional<std::int32_t> int32Value(QStringView text);

} // namespace forgekit
