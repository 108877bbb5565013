/*
 * Works out the names, contents and permissions of new entries and creates them in a folder
 * without ever replacing what is already there. entryFileName cleans a user's name with
 * safeFilename and withValidText, then trims it with fitted, which measures UTF-8 length through
 * utf8Length. createEntryFile writes the content under a random hidden name through finishFile,
 * then renames it to the final name without replacing anything; the staged file is unlinked on
 * every failure after it exists. createLinkEntry first checks the sibling link extensions, and
 * createEntryLink makes a symbolic link through the same folder descriptor. Every creator reports
 * through EntryResult, giving nameTaken only for EEXIST.
 */
#include "app/engine/AddEntries.h"

#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"
#include "app/engine/ItemTypeDetection.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dawnbox {

namespace {

// Counts per UTF-16 unit: "é" gives 2 and "€" gives 3; each surrogate half gives 2, so a pair sums
// to the 4 bytes of its code point.
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c))
            bytes += 2; // with its low half: 4 in all
        else if (QChar::isLowSurrogate(c))
            bytes += 2;
        else
            bytes += 3;
    }
    return bytes;
}

// The longest start of `text` whose UTF-8 form fits `budget` bytes, cut where one user-perceived character
// ends; where even the first character is too long, where one code point ends.
QString fitted(const QString& text, qsizetype budget) {
    if (utf8Length(text) <= budget)
        return text;
    // Example with budget 5 and "ab€€" (8 bytes): a reaches 1, b reaches 2, € reaches 5, and the
    // second € would reach 8, so the result is "ab€".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype graphemeCut = 0;
    qsizetype codePointCut = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate at the very end, with no low half after it, is stepped over as one
        // unit.
        const qsizetype width = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() ? 2 : 1;
        const qsizetype next = bytes + utf8Length(QStringView(text).mid(i, width));
        if (next > budget)
            break;
        bytes = next;
        i += width;
        codePointCut = i;
        // Records a cut only where a code point also ends a grapheme, so a base letter is never
        // split from its combining marks.
        graphemes.setPosition(i);
        if (graphemes.isAtBoundary())
            graphemeCut = i;
    }
    // When even the first grapheme is over budget, the code point cut is used; when the first code
    // point is too, the result is empty.
    return text.left(graphemeCut > 0 ? graphemeCut : codePointCut);
}

// Text that is no valid Unicode (a surrogate without its other half) has no UTF-8 form: it becomes "_".
QString withValidText(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            // Skips the low half of a valid pair so it is not taken as a lone surrogate.
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            text[i] = QLatin1Char('_');
    }
    return text;
}

QByteArray xmlEscaped(const QString& text) {
    QString escaped = text;
    // "&" goes first, so the "&" brought in by the later replacements is not escaped a second
    // time.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped.toUtf8();
}

// The folder, opened for creating entries in it.
forgekit::UniqueFd openFolder(const forgekit::FilePath& path) {
    // O_DIRECTORY makes this fail for anything but a folder, and all later steps name entries
    // relative to this one descriptor.
    return forgekit::UniqueFd(::open(path.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool isSingleComponent(const QByteArray& name) {
    // Rejecting "/" and NUL keeps the name inside the folder and stops it being cut short as a C
    // string.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// Writes, sets the permissions and syncs an open new file, then closes it. Returns 0 or the error number.
int finishFile(forgekit::UniqueFd file, const QByteArray& content, int permissions) {
    // fchmod sets the exact permissions whatever the umask did at creation, and fsync puts the
    // content on disk before the name appears.
    int error = forgekit::writeAll(file.get(), content);
    if (error == 0 &&
        (::fchmod(file.get(), static_cast<mode_t>(permissions)) != 0 || ::fsync(file.get()) != 0))
        error = errno;
    // A failing close also counts, though an earlier error takes precedence.
    if (file.reset() != 0 && error == 0)
        error = errno;
    return error;
}

EntryResult result(EntryResult::Status status, int errorNumber, const forgekit::FilePath& path) {
    return EntryResult{status, errorNumber, path};
}

} // namespace

std::optional<QString> entryFileName(const QString& name, const QString& extension) {
    QString base = withValidText(forgekit::safeFilename(name));
    if (base.isEmpty())
        return std::nullopt;
    // Example: ".bashrc" becomes "_bashrc" and "-v" becomes "_v".
    if (base.front() == QLatin1Char('.') || base.front() == QLatin1Char('-'))
        base.front() = QLatin1Char('_');
    // The base's budget is what the extension leaves: with ".webloc" (7 bytes) the base keeps at
    // most 248 bytes.
    return fitted(base, maxEntryNameBytes - utf8Length(extension)) + extension;
}

std::optional<QUrl> entryURL(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    auto url = forgekit::url(text);
    // The limit is applied to the fully encoded text, so percent-encoding counts toward it.
    if (!url || entryURLText(*url).size() > forgekit::maxURLCharacters)
        return std::nullopt;
    return url;
}

QString entryURLText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

bool isWebLocation(const QUrl& url) {
    // A prefix test, so "https" matches as well.
    return url.scheme().startsWith(QLatin1String("http"));
}

QByteArray webLocationContent(const QUrl& url) {
    return QByteArrayList{
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<plist version="1.0">)",
        "<dict>",
        "    <key>URL</key>",
        "    <string>" + xmlEscaped(entryURLText(url)) + "</string>",
        "</dict>",
        "</plist>",
    }
        .join('\n');
}

QByteArray scriptContent(const std::optional<ScriptRunner>& runner) {
    if (!runner)
        return {};
    return "#!" + interpreterPath(*runner).toUtf8() + "\n";
}

int scriptPermissions(const std::optional<ScriptRunner>& runner) {
    // With a runner the script must be executable; a Custom script has no "#!" line to run by.
    return runner ? 0755 : 0644;
}

int defaultFilePermissions() {
    // The mask can be read without changing it only from the process's status; where that is not
    // available, the usual mask stands in.
    int mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The field is octal: "Umask:\t0077" gives 077, so the result is 0666 & ~077 =
                // 0600.
                const int value = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    mask = value;
                // Only the first "Umask:" line is used, even when its value fails to parse.
                break;
            }
        }
    }
    return 0666 & ~mask;
}

QString EntryResult::errorText() const {
    return forgekit::strerrorText(errorNumber);
}

EntryResult createEntryFile(const forgekit::FilePath& folder, const QString& fileName,
                            const QByteArray& content, int permissions) {
    const forgekit::FilePath path = folder.appending(fileName);
    const QByteArray name = fileName.toUtf8();
    if (!isSingleComponent(name))
        return result(EntryResult::Status::failed, EINVAL, path);
    const forgekit::UniqueFd dir = openFolder(folder);
    if (!dir.isValid())
        return result(EntryResult::Status::failed, errno, path);

    QByteArray staged;
    forgekit::UniqueFd file;
    // A random 64-bit hex name, tried up to 16 times; only EEXIST leads to another try. O_EXCL and
    // O_NOFOLLOW keep any existing file or link from being opened, and 0600 holds until finishFile
    // sets the real permissions.
    for (int attempt = 0; !file.isValid() && attempt < 16; ++attempt) {
        staged = ".dawnbox-new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        file.reset(::openat(dir.get(), staged.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isValid() && errno != EEXIST)
            return result(EntryResult::Status::failed, errno, path);
    }
    if (!file.isValid())
        return result(EntryResult::Status::failed, EEXIST, path);
    // On a write failure the half-written staged file is removed, so nothing hidden is left
    // behind.
    if (const int error = finishFile(std::move(file), content, permissions)) {
        ::unlinkat(dir.get(), staged.constData(), 0);
        return result(EntryResult::Status::failed, error, path);
    }

    // The rename does not replace anything, so an entry that appeared under the name meanwhile
    // gives EEXIST and is reported as nameTaken.
    const int error = forgekit::renameNoReplace(dir.get(), staged.constData(), dir.get(), name.constData());
    if (error == 0)
        return result(EntryResult::Status::created, 0, path);
    ::unlinkat(dir.get(), staged.constData(), 0);
    return result(error == EEXIST ? EntryResult::Status::nameTaken : EntryResult::Status::failed, error,
                  path);
}

EntryResult createLinkEntry(const forgekit::FilePath& folder, const QString& fileName,
                            const QByteArray& content, int permissions) {
    // A name whose only dot leads, or with no dot, skips the sibling check. For "news.webloc" the
    // files checked are news.link, news.url and news.txt, and the first that reads as a link is
    // returned as taken.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > 0) {
        const QString base = fileName.left(dot);
        const QString own = fileName.mid(dot + 1);
        for (const char* extension : {"webloc", "link", "url", "txt"}) {
            if (own == QLatin1String(extension))
                continue;
            const forgekit::FilePath other = folder.appending(base + u'.' + QLatin1String(extension));
            if (detectItemType(other) == StartupItemType::link)
                return result(EntryResult::Status::nameTaken, EEXIST, other);
        }
    }
    return createEntryFile(folder, fileName, content, permissions);
}

EntryResult createEntryLink(const forgekit::FilePath& folder, const QString& fileName,
                            const forgekit::FilePath& target) {
    const forgekit::FilePath path = folder.appending(fileName);
    const QByteArray name = fileName.toUtf8();
    if (!isSingleComponent(name) || target.isEmpty())
        return result(EntryResult::Status::failed, EINVAL, path);
    const forgekit::UniqueFd dir = openFolder(folder);
    if (!dir.isValid())
        return result(EntryResult::Status::failed, errno, path);
    // symlinkat fails with EEXIST for any existing name, a broken link included, so nothing is
    // replaced.
    if (::symlinkat(target.native().c_str(), dir.get(), name.constData()) == 0)
        return result(EntryResult::Status::created, 0, path);
    const int error = errno;
    return result(error == EEXIST ? EntryResult::Status::nameTaken : EntryResult::Status::failed, error,
                  path);
}

} // namespace dawnbox
