#include "app/engine/AddEntries.h"

#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/ErrorText.h"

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
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype graphemeCut = 0;
    qsizetype codePointCut = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() ? 2 : 1;
        const qsizetype next = bytes + utf8Length(QStringView(text).mid(i, width));
        if (next > budget)
            break;
        bytes = next;
        i += width;
        codePointCut = i;
        graphemes.setPosition(i);
        if (graphemes.isAtBoundary())
            graphemeCut = i;
    }
    return text.left(graphemeCut > 0 ? graphemeCut : codePointCut);
}

// Text that is no valid Unicode (a surrogate without its other half) has no UTF-8 form: it becomes "_".
QString withValidText(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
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
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped.toUtf8();
}

// The folder, opened for creating entries in it.
class Folder {
public:
    explicit Folder(const forgekit::FilePath& path)
        : m_fd(::open(path.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_error(m_fd < 0 ? errno : 0) {}
    ~Folder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return m_fd; }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error;
};

bool isSingleComponent(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool writeAll(int fd, const QByteArray& content) {
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes, sets the permissions and syncs an open new file, then closes it. Returns 0 or the error number.
int finishFile(int fd, const QByteArray& content, int permissions) {
    int error = 0;
    if (!writeAll(fd, content) || ::fchmod(fd, static_cast<mode_t>(permissions)) != 0 || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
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
    if (base.front() == QLatin1Char('.') || base.front() == QLatin1Char('-'))
        base.front() = QLatin1Char('_');
    return fitted(base, maxEntryNameBytes - utf8Length(extension)) + extension;
}

std::optional<QUrl> entryURL(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    auto url = forgekit::url(text);
    if (!url || entryURLText(*url).size() > forgekit::maxURLCharacters)
        return std::nullopt;
    return url;
}

QString entryURLText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

bool isWebLocation(const QUrl& url) {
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
                const int value = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    mask = value;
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
    const Folder dir(folder);
    if (dir.fd() < 0)
        return result(EntryResult::Status::failed, dir.error(), path);

    QByteArray staged;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        staged = ".dawnbox-new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        fd = ::openat(dir.fd(), staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST)
            return result(EntryResult::Status::failed, errno, path);
    }
    if (fd < 0)
        return result(EntryResult::Status::failed, EEXIST, path);
    if (const int error = finishFile(fd, content, permissions)) {
        ::unlinkat(dir.fd(), staged.constData(), 0);
        return result(EntryResult::Status::failed, error, path);
    }

    if (::renameat2(dir.fd(), staged.constData(), dir.fd(), name.constData(), RENAME_NOREPLACE) == 0)
        return result(EntryResult::Status::created, 0, path);
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // No rename without replacing here: a hard link never replaces either.
        if (::linkat(dir.fd(), staged.constData(), dir.fd(), name.constData(), 0) == 0) {
            ::unlinkat(dir.fd(), staged.constData(), 0);
            return result(EntryResult::Status::created, 0, path);
        }
        error = errno;
        if (error != EEXIST) {
            // Nor hard links: create the name exclusively and write in place.
            ::unlinkat(dir.fd(), staged.constData(), 0);
            const int direct = ::openat(dir.fd(), name.constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (direct < 0) {
                const int openError = errno;
                return result(openError == EEXIST ? EntryResult::Status::nameTaken
                                                  : EntryResult::Status::failed,
                              openError, path);
            }
            if (const int writeError = finishFile(direct, content, permissions)) {
                ::unlinkat(dir.fd(), name.constData(), 0);
                return result(EntryResult::Status::failed, writeError, path);
            }
            return result(EntryResult::Status::created, 0, path);
        }
    }
    ::unlinkat(dir.fd(), staged.constData(), 0);
    return result(error == EEXIST ? EntryResult::Status::nameTaken : EntryResult::Status::failed, error,
                  path);
}

EntryResult createEntryLink(const forgekit::FilePath& folder, const QString& fileName,
                            const forgekit::FilePath& target) {
    const forgekit::FilePath path = folder.appending(fileName);
    const QByteArray name = fileName.toUtf8();
    if (!isSingleComponent(name) || target.isEmpty())
        return result(EntryResult::Status::failed, EINVAL, path);
    const Folder dir(folder);
    if (dir.fd() < 0)
        return result(EntryResult::Status::failed, dir.error(), path);
    if (::symlinkat(target.native().c_str(), dir.fd(), name.constData()) == 0)
        return result(EntryResult::Status::created, 0, path);
    const int error = errno;
    return result(error == EEXIST ? EntryResult::Status::nameTaken : EntryResult::Status::failed, error,
                  path);
}

} // namespace dawnbox
