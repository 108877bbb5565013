#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>

// Names made from file paths: sizes and tags in a name, backup names, and the "~" form for display.

namespace forgekit {

// Derived names: each result keeps the path's folder.

/// The name with a trailing "_<W>x<H>" of the stem replaced by the given size, each side rounded (halves
/// away from zero) and then made even away from zero: photo_10x20.png at 101.4 x 50 is photo_102x50.png.
FilePath withSize(const FilePath& path, double width, double height);
FilePath withSize(const FilePath& path, std::int64_t width, std::int64_t height);
FilePath withExtension(const FilePath& path, const QString& extension);
/// The name with a trailing "_[...]" of the stem replaced by the tags: x_[old].jpg with a, b is x_[a,b].jpg.
FilePath withTags(const FilePath& path, const QStringList& tags);
QString nameWithoutSize(const FilePath& path);
QString nameWithoutTags(const FilePath& path);
/// The stem, "_", the path's `versionHash` and the extension (an older hash suffix is dropped first); the
/// name unchanged when it has no stem and extension.
QString backupName(const FilePath& path);
/// `SharedPaths::backups()` / `backupName(path)`.
FilePath backupPath(const FilePath& path);

// The shell form.

/// The path text with a leading home folder written as "~" (for display).
QString shellString(const FilePath& path);
QString shellString(const QString& text);
/// A file URL's path in shell form; any other URL's full text.
QString shellString(const QUrl& url);
/// "^/*?" + the home folder + "(/)?", case-insensitive; none when that is not a valid pattern.
const std::optional<QRegularExpression>& homeDirectoryPrefixPattern();

} // namespace forgekit
