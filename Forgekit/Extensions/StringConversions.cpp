/*
 * Turns text into file paths, URLs and numbers, returning none rather than a partial result. Paths
 * and URLs are first stripped at both ends by trimmed, and a path then has a leading tilde
 * expanded through the password database. Every integer parser runs one overflow-checked digit
 * loop in its target type; floating-point parsers convert through strtod_l or strtof_l in the C
 * locale, so the process locale never changes the result.
 */
#include "Forgekit/Extensions/StringConversions.h"

#include "Forgekit/Extensions/TextHelpers.h"

#include <QDir>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <pwd.h>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace forgekit {

namespace {

// Only these characters are stripped by trimmed, so a carriage return or non-breaking space at an
// end stays.
constexpr std::array<char16_t, 8> trimSet{u' ', u'\t', u'\n', u'"', u'\'', u'{', u'}', u','};

bool isTrimCharacter(QChar c) {
    return std::find(trimSet.begin(), trimSet.end(), c.unicode()) != trimSet.end();
}

// The home folder of a named user from the password database; none for an unknown user.
std::optional<std::string> homeOfUser(const QString& name) {
    const std::string user = name.toStdString();
    // getpwnam_r would stop at a NUL and look up another user.
    if (user.find('\0') != std::string::npos)
        return std::nullopt;
    // sysconf gives -1 when it knows no limit; 16 KiB is then the first buffer size.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int result = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles and the lookup repeats until 1
        // MiB, after which ERANGE falls through to none.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// "~" and "~/..." name the home folder, "~user" and "~user/..." that user's; anything else stays.
std::string expandingTilde(const QString& text) {
    if (!text.startsWith(u'~'))
        return text.toStdString();
    // For "~bob/notes" nameEnd is 4, so the user is "bob" and rest "/notes"; for "~" or "~/x"
    // nameEnd is 1, the current user's home.
    const auto slash = text.indexOf(u'/');
    const auto nameEnd = slash < 0 ? text.size() : slash;
    const QString rest = text.mid(nameEnd);
    if (nameEnd == 1)
        return FilePath::home().native() + rest.toStdString();
    if (const auto home = homeOfUser(text.mid(1, nameEnd - 1)))
        return *home + rest.toStdString();
    return text.toStdString();
}

int digitValue(char16_t c, int base) {
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    // Letters are read as hexadecimal first and then refused when not below the base: in base 10
    // 'a' gives 10 and so -1.
    return value < base ? value : -1;
}

// The one digit loop behind every integer parser: an optional sign, then one or more digits of the base and
// nothing else, built in T so that any step leaving T's range is caught.
template <typename T>
std::optional<T> parseInteger(QStringView text, int base) {
    if (text.isEmpty())
        return std::nullopt;
    qsizetype index = 0;
    const bool negative = text[0] == u'-';
    if (negative || text[0] == u'+')
        index = 1;
    // A lone sign has no digits and is refused.
    if (index == text.size())
        return std::nullopt;
    T value = 0;
    for (; index < text.size(); ++index) {
        const int digit = digitValue(text[index].unicode(), base);
        if (digit < 0)
            return std::nullopt;
        // Negatives are built by subtracting each digit, so the minimum still parses: for int8
        // "-128" steps -1, -12, -120-8 = -128, while "128" fails at 120+8.
        bool overflow = __builtin_mul_overflow(value, base, &value);
        if (negative) {
            // An unsigned type holds a negative value only when it is zero.
            if constexpr (std::is_unsigned_v<T>)
                overflow = overflow || digit != 0;
            else
                overflow = overflow || __builtin_sub_overflow(value, digit, &value);
        } else {
            overflow = overflow || __builtin_add_overflow(value, digit, &value);
        }
        if (overflow)
            return std::nullopt;
    }
    return value;
}

locale_t cLocale() {
    // Made once and kept for the process; if newlocale fails it stays null and every
    // floating-point parse gives none.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

template <typename T>
std::optional<T> parseFloatingPoint(QStringView text, bool commaIsPoint) {
    if (text.isEmpty())
        return std::nullopt;
    // The C syntax is ASCII; any other character could never be consumed.
    QVarLengthArray<char, 64> bytes;
    bytes.reserve(text.size() + 1);
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        const char byte = static_cast<char>(c.unicode());
        // With commaIsPoint a comma becomes a point, so "3,5" gives 3.5, while "1,234.5" becomes
        // "1.234.5" and fails the end check.
        bytes.append(commaIsPoint && byte == ',' ? '.' : byte);
    }
    bytes.append('\0');
    // strtod would skip leading white space; a number must start at the first character.
    switch (bytes[0]) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
        return std::nullopt;
    default:
        break;
    }
    const locale_t locale = cLocale();
    if (!locale)
        return std::nullopt;
    char* end = nullptr;
    T value;
    if constexpr (std::is_same_v<T, float>)
        value = ::strtof_l(bytes.constData(), &end, locale);
    else
        value = ::strtod_l(bytes.constData(), &end, locale);
    // A NUL inside the text stops the conversion early and so fails here too.
    if (end != bytes.constData() + text.size())
        return std::nullopt;
    // Forms the C syntax allows, such as "inf", "nan" or hexadecimal floats, also pass.
    return value;
}

} // namespace

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // A text made only of trim characters gives an empty string.
    while (start < end && isTrimCharacter(text[start]))
        ++start;
    while (end > start && isTrimCharacter(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::optional<FilePath> filePath(const QString& text) {
    // The length limit is checked before trimming, so stripped padding still counts.
    if (text.isEmpty() || hasMoreCharactersThan(text, maxFilePathCharacters))
        return std::nullopt;
    // Trimming comes first, so a quoted "~/x" still has its tilde expanded.
    return FilePath(expandingTilde(trimmed(text)));
}

std::optional<FilePath> existingFilePath(const QString& text) {
    auto path = filePath(text);
    if (!path || !path->exists())
        return std::nullopt;
    return path;
}

std::optional<QUrl> url(const QString& text) {
    // A text without a colon has no scheme and is refused before parsing; StrictMode makes QUrl
    // refuse malformed input instead of repairing it.
    if (!text.contains(u':') || hasMoreCharactersThan(text, maxURLCharacters))
        return std::nullopt;
    QUrl result(trimmed(text), QUrl::StrictMode);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QUrl> fileURL(const QString& text) {
    if (hasMoreCharactersThan(text, maxURLCharacters))
        return std::nullopt;
    const QString cleaned = trimmed(text);
    if (cleaned.isEmpty() || cleaned == QStringLiteral("file://"))
        return std::nullopt;
    // Text already in URL form is parsed as is; anything else is treated as a local path.
    if (cleaned.startsWith(QStringLiteral("file:"))) {
        QUrl result(cleaned, QUrl::StrictMode);
        if (!result.isValid())
            return std::nullopt;
        return result;
    }
    // A file URL is absolute: a relative path is taken from the process's current folder.
    const QString path = cleaned.startsWith(u'/') ? cleaned : QDir::currentPath() + u'/' + cleaned;
    return QUrl::fromLocalFile(path);
}

std::optional<std::int64_t> hexValue(const QString& text, bool requireMarker) {
    QStringView rest(text);
    // Without requireMarker a bare "ff" is read as hexadecimal too.
    if (requireMarker && !rest.startsWith(u"0x") && !rest.startsWith(u'x') && !rest.endsWith(u'h'))
        return std::nullopt;
    // Markers are stripped in turn and only in lower case: "0xffh" gives 255, "0X1F" fails on the
    // X, and "0x-10" gives -16.
    if (rest.startsWith(u"0x"))
        rest = rest.mid(2);
    if (rest.startsWith(u'x'))
        rest = rest.mid(1);
    if (rest.endsWith(u'h'))
        rest.chop(1);
    return parseInteger<std::int64_t>(rest, 16);
}

std::optional<double> doubleValue(const QString& text) {
    return parseFloatingPoint<double>(text, true);
}

std::optional<float> floatValue(const QString& text) {
    return parseFloatingPoint<float>(text, true);
}

// Only a period is a decimal point here: "3,5" fails.
std::optional<double> doubleValue(QStringView text) {
    return parseFloatingPoint<double>(text, false);
}

std::optional<std::uint8_t> uint8Value(const QString& text) {
    // Decimal with one optional sign and no white space: "+255" gives 255; "256" and "-1" give
    // none.
    return parseInteger<std::uint8_t>(text, 10);
}
std::optional<std::uint16_t> uint16Value(const QString& text) {
    return parseInteger<std::uint16_t>(text, 10);
}
std::optional<std::uint32_t> uint32Value(const QString& text) {
    return parseInteger<std::uint32_t>(text, 10);
}
std::optional<std::uint64_t> uint64Value(const QString& text) {
    return parseInteger<std::uint64_t>(text, 10);
}
std::optional<std::uint64_t> uintValue(const QString& text) {
    return parseInteger<std::uint64_t>(text, 10);
}
std::optional<std::int8_t> int8Value(const QString& text) {
    return parseInteger<std::int8_t>(text, 10);
}
std::optional<std::int16_t> int16Value(const QString& text) {
    return parseInteger<std::int16_t>(text, 10);
}
std::optional<std::int32_t> int32Value(const QString& text) {
    return parseInteger<std::int32_t>(text, 10);
}
std::optional<std::int64_t> int64Value(const QString& text) {
    return parseInteger<std::int64_t>(text, 10);
}
std::optional<std::int64_t> intValue(const QString& text) {
    return parseInteger<std::int64_t>(text, 10);
}
std::optional<std::uint32_t> uint32Value(QStringView text) {
    return parseInteger<std::uint32_t>(text, 10);
}
std::optional<std::int32_t> int32Value(QStringView text) {
    return parseInteger<std::int32_t>(text, 10);
}

} // namespace forgekit
