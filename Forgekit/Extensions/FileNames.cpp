/*
 * Builds new file names in the same folder as a path by reworking its stem and keeping its
 * extension. The size and tag helpers strip a trailing suffix with a cached regular expression,
 * then add the new suffix. Backup names append the path's `versionHash` and live under
 * `SharedPaths::backups()`. `shellString` turns a leading home folder into "~" with one cached
 * pattern, and falls back to a plain text search when that pattern cannot be built.
 */
#include "Forgekit/Extensions/FileNames.h"

#include "Forgekit/Extensions/FileQueries.h"

#include <cmath>

namespace forgekit {

namespace {

const QRegularExpression& sizeSuffix() {
    // With Unicode properties on, "\d" also matches digits of other scripts, so such a size suffix
    // is stripped too.
    static const QRegularExpression pattern(QStringLiteral("_\\d+x\\d+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& tagsSuffix() {
    // The greedy ".+" lets the match start at the first "_[" whose tail ends in "]": the stem
    // "x_[a]_[b]" becomes "x".
    static const QRegularExpression pattern(QStringLiteral("_\\[.+\\]$"));
    return pattern;
}

QString stemWithout(const FilePath& path, const QRegularExpression& suffix) {
    QString stem = path.stem();
    stem.remove(suffix);
    return stem;
}

QString withExtensionOf(const QString& base, const FilePath& path) {
    const auto extension = path.extension();
    // With no extension the result is the base alone, with no trailing dot.
    return extension ? base + QLatin1Char('.') + *extension : base;
}

FilePath sibling(const FilePath& path, const QString& newName) {
    return path.parent() / newName;
}

// An odd value moves one step away from zero.
long long evenRounded(double value) {
    // Example: -2.5 rounds to -3, and -3 % 2 is -1 in C++, so the result is -4.
    const long long rounded = std::llround(value);
    return rounded + rounded % 2;
}

} // namespace

FilePath withSize(const FilePath& path, double width, double height) {
    const QString size =
        QString::number(evenRounded(width)) + QLatin1Char('x') + QString::number(evenRounded(height));
    return sibling(path, withExtensionOf(stemWithout(path, sizeSuffix()) + QLatin1Char('_') + size, path));
}

FilePath withSize(const FilePath& path, std::int64_t width, std::int64_t height) {
    return withSize(path, static_cast<double>(width), static_cast<double>(height));
}

FilePath withExtension(const FilePath& path, const QString& extension) {
    return sibling(path, path.stem() + QLatin1Char('.') + extension);
}

FilePath withTags(const FilePath& path, const QStringList& tags) {
    const QString base = stemWithout(path, tagsSuffix()) + QStringLiteral("_[") +
                         tags.join(QLatin1Char(',')) + QLatin1Char(']');
    return sibling(path, withExtensionOf(base, path));
}

QString nameWithoutSize(const FilePath& path) {
    return withExtensionOf(stemWithout(path, sizeSuffix()), path);
}

QString nameWithoutTags(const FilePath& path) {
    return withExtensionOf(stemWithout(path, tagsSuffix()), path);
}

QString backupName(const FilePath& path) {
    const auto extension = path.extension();
    QString stem = path.stem();
    if (!extension || stem.isEmpty())
        return name(path).string();
    const QString hash = versionHash(path);
    // Every "_<hash>" for this hash is dropped before one is added back, so a stem that already
    // ends in it is not doubled.
    stem.remove(QLatin1Char('_') + hash);
    return stem + QLatin1Char('_') + hash + QLatin1Char('.') + *extension;
}

FilePath backupPath(const FilePath& path) {
    return SharedPaths::backups() / backupName(path);
}

const std::optional<QRegularExpression>& homeDirectoryPrefixPattern() {
    // Built once, on the first call; later calls reuse it.
    static const std::optional<QRegularExpression> pattern = []() -> std::optional<QRegularExpression> {
        // The home folder goes in as it stands, unescaped.
        QRegularExpression expression(QStringLiteral("^/*?") + FilePath::home().string() +
                                          QStringLiteral("(/)?"),
                                      QRegularExpression::CaseInsensitiveOption);
        // A home folder holding pattern characters such as "(" can make the pattern invalid;
        // `shellString` then uses its fallback.
        if (!expression.isValid())
            return std::nullopt;
        return expression;
    }();
    return pattern;
}

QString shellString(const QString& text) {
    if (const auto& pattern = homeDirectoryPrefixPattern()) {
        QString result = text;
        // "\1" restores the slash that followed the home folder: with home "/home/u",
        // "/home/u/docs" gives "~/docs" and "/home/u" gives "~".
        return result.replace(*pattern, QStringLiteral("~\\1"));
    }
    const QString home = FilePath::home().string();
    // This fallback replaces the first occurrence anywhere in the text, not only at its start, and
    // it is case-sensitive.
    const auto at = text.indexOf(home);
    if (home.isEmpty() || at < 0)
        return text;
    return text.left(at) + QLatin1Char('~') + text.mid(at + home.size());
}

QString shellString(const FilePath& path) {
    return shellString(path.string());
}

QString shellString(const QUrl& url) {
    if (!url.isLocalFile())
        return QString::fromUtf8(url.toEncoded());
    return shellString(url.toLocalFile());
}

} // namespace forgekit
