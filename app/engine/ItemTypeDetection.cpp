#include "app/engine/ItemTypeDetection.h"

#include "Forgekit/Extensions/Encodings.h"
#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/StringConversions.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "app/engine/PropertyList.h"
#include "app/engine/ScriptRunner.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringConverter>
#include <QStringDecoder>
#include <QVariantMap>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dawnbox {

using forgekit::FilePath;

namespace {

// A path the kernel would read only up to a NUL byte names another file.
bool isUsablePath(const FilePath& path) {
    return !path.isEmpty() && path.native().find('\0') == std::string::npos;
}

// An open regular file (`forgekit::openRegularFile`): everything else (FIFOs, sockets, devices, folders)
// is refused before it is opened.
class RegularFile {
public:
    /// `entry`, when given, is what lstat(2) said of the path: a regular file needs no second look before it
    /// is opened (the descriptor is still checked).
    explicit RegularFile(const FilePath& path, const struct stat* entry = nullptr)
        : m_fd(forgekit::openRegularFile(path, std::nullopt, entry).fd) {}

    bool isOpen() const { return m_fd.isValid(); }

    /// Reads up to `count` bytes; fewer only at the end of the file (a regular file reads short only there).
    /// -1 with errno on failure.
    qint64 read(char* buffer, qint64 count) {
        return forgekit::readRetrying(m_fd.get(), buffer, static_cast<size_t>(count));
    }

    /// The first `count` bytes (fewer when the file is shorter); none when reading fails.
    std::optional<QByteArray> readPrefix(qint64 count) {
        QByteArray data(static_cast<qsizetype>(count), Qt::Uninitialized);
        const qint64 got = read(data.data(), count);
        if (got < 0)
            return std::nullopt;
        data.truncate(static_cast<qsizetype>(got));
        return data;
    }

private:
    forgekit::UniqueFd m_fd;
};

bool containsByte(RegularFile& file, const FilePath& path, std::uint8_t byte) {
    if (!file.isOpen())
        return false;
    char chunk[byteScanChunkBytes];
    while (true) {
        const qint64 got = file.read(chunk, byteScanChunkBytes);
        if (got < 0) {
            const int error = errno;
            forgekit::AppLogger::fault(QStringLiteral("Failed to read file ") + path.string() +
                                       QStringLiteral(": ") + forgekit::strerrorText(error));
            return false;
        }
        if (got == 0)
            return false;
        if (std::memchr(chunk, byte, static_cast<size_t>(got)))
            return true;
        if (got < byteScanChunkBytes)
            return false;
    }
}

// Text in the encoding its byte-order mark names (UTF-8, UTF-16 or UTF-32); without one, UTF-8 when it is
// valid UTF-8, else Latin-1, which every byte sequence is.
std::optional<QString> decodeText(const QByteArray& data) {
    if (const auto marked = QStringConverter::encodingForData(data)) {
        QStringDecoder decoder(*marked, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    if (auto text = forgekit::utf8String(data))
        return text;
    return QString::fromLatin1(data);
}

std::optional<QString> readLinkText(const FilePath& path) {
    const auto data = forgekit::readRegularFile(path, maxLinkFileBytes);
    if (!data)
        return std::nullopt;
    return decodeText(*data);
}

std::optional<QUrl> parsedURL(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isLinkExtension(const QString& ext) {
    return ext == QLatin1String("webloc") || ext == QLatin1String("link") || ext == QLatin1String("txt") ||
           ext == QLatin1String("url");
}

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmingHorizontalSpace(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The content type of an extensionless script, from the interpreter its "#!" line names: the line as the
// kernel reads it (`forgekit::shebangOf`), so that the type names what would run.
std::optional<QString> scriptHeaderContentType(const FilePath& path) {
    const auto head = readFilePrefix(path, static_cast<qint64>(forgekit::executableHeadBytes));
    if (!head || !head->startsWith("#!"))
        return std::nullopt;
    std::string line;
    if (const auto shebang = forgekit::shebangOf(std::string_view(head->constData(), head->size()))) {
        line = shebang->interpreter;
        if (shebang->argument)
            line += ' ' + *shebang->argument;
    }
    const auto text = forgekit::utf8String(QByteArray::fromStdString(line));
    if (!text)
        return std::nullopt;
    QString interpreterText = *text;
    interpreterText.remove(QStringLiteral("#!"));
    interpreterText.remove(QStringLiteral("/usr/bin/env "));
    const QString interpreter = trimmingHorizontalSpace(interpreterText);

    for (ScriptRunner runner : allScriptRunners()) {
        if (interpreterPath(runner) == interpreter)
            return utType(runner);
    }
    if (!interpreter.isEmpty()) {
        for (ScriptRunner runner : allScriptRunners()) {
            if (interpreterPath(runner).contains(interpreter))
                return utType(runner);
        }
    }
    return executableContentType();
}

// What the MIME database says of the file: by its name where that is unambiguous, else also by the first
// bytes of a regular file.
std::optional<QString> fileContentType(const FilePath& path) {
    if (!isUsablePath(path))
        return std::nullopt;
    struct stat info {};
    if (::stat(path.native().c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("inode/directory");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("inode/fifo");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("inode/socket");
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("inode/chardevice");
    if (S_ISBLK(info.st_mode))
        return QStringLiteral("inode/blockdevice");
    if (!S_ISREG(info.st_mode))
        return std::nullopt;

    const QMimeDatabase database;
    const auto last = path.lastComponent();
    const QString name = last ? last->string() : QString();
    const QList<QMimeType> byName = database.mimeTypesForFileName(name);
    if (byName.size() == 1)
        return byName.front().name();
    // As much as Qt's own lookup of a file reads for the magic rules.
    const QByteArray head = readFilePrefix(path, 16384).value_or(QByteArray());
    return database.mimeTypeForFileNameAndData(name, head).name();
}

std::optional<QUrl> webLocationURL(const FilePath& path) {
    const auto data = forgekit::readRegularFile(path, maxLinkFileBytes);
    if (!data)
        return std::nullopt;
    const auto list = platform::PropertyList::parse(*data);
    if (!list) {
        // A web location may be a line of text; one that says it is a property list and is not read is told.
        if (data->trimmed().startsWith('<') || data->startsWith("bplist"))
            forgekit::AppLogger::error(QStringLiteral("The property list of the web location ") +
                                       path.string() + QStringLiteral(" could not be read"));
        return std::nullopt;
    }
    if (list->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = list->toMap();
    const auto found = dictionary.constFind(QStringLiteral("URL"));
    if (found == dictionary.constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return parsedURL(found->toString());
}

} // namespace

EntryStamp entryStamp(const struct stat& entry) {
    return {forgekit::fileStamp(entry), entry.st_mode, entry.st_uid, entry.st_gid};
}

bool isSettled(const EntryStamp& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec& modified = stamp.file.modified;
    const timespec& changed = stamp.file.changed;
    const timespec& latest = modified.tv_sec > changed.tv_sec ? modified : changed;
    return now.tv_sec - latest.tv_sec > 1;
}

std::optional<QByteArray> readFilePrefix(const FilePath& path, qint64 count) {
    RegularFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    return file.readPrefix(count);
}

QUrl itemURL(const FilePath& path) {
    const QByteArray bytes = QByteArray::fromStdString(path.native());
    if (forgekit::utf8String(bytes))
        return QUrl::fromLocalFile(path.string());
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"));
}

std::optional<FilePath> itemPath(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    return FilePath(QByteArray::fromPercentEncoding(encoded).toStdString());
}

QString itemExtension(const FilePath& path) {
    const auto last = path.lastComponent();
    if (!last)
        return {};
    return last->extension().value_or(QString());
}

FilePath resolvedItemTarget(const FilePath& path) {
    if (!isUsablePath(path))
        return path;
    // The C library's resolution, which is much cheaper than the standard library's for a scan of many
    // items; a path that does not resolve to something that exists stays as it is.
    char* resolved = ::realpath(path.native().c_str(), nullptr);
    if (!resolved)
        return path;
    FilePath result{std::string(resolved)};
    std::free(resolved);
    return result;
}

StartupItemType detectItemType(const QUrl& url) {
    const auto path = itemPath(url);
    return path ? detectItemType(*path) : StartupItemType::other;
}

StartupItemType detectItemType(const FilePath& path) {
    struct stat entry {};
    if (!isUsablePath(path) || ::lstat(path.native().c_str(), &entry) != 0)
        entry.st_mode = 0;
    return detectItemType(path, entry);
}

StartupItemType detectItemType(const FilePath& path, const struct stat& entry) {
    const QString ext = itemExtension(path);
    if (ext == QLatin1String("desktop"))
        return StartupItemType::app;
    // Only a symbolic link can lead to another name: anything else keeps its own extension.
    const bool link = S_ISLNK(entry.st_mode);
    if (link && itemExtension(resolvedItemTarget(path)) == QLatin1String("desktop"))
        return StartupItemType::app;
    if (isLinkExtension(ext)) {
        // A web location is a property list, whose whole text is never a URL: its address makes it a link
        // (on this platform nothing else would open it).
        if (ext == QLatin1String("webloc") && webLocationURL(path))
            return StartupItemType::link;
        const auto text = readLinkText(path);
        return text && forgekit::url(*text) ? StartupItemType::link : StartupItemType::other;
    }
    if (ext == QLatin1String("shortcut"))
        return StartupItemType::shortcut;
    // What is no link is known from the entry; a link is followed.
    const bool executable = link || entry.st_mode == 0
                                ? isExecutableFile(path)
                                : !S_ISDIR(entry.st_mode) && ::access(path.native().c_str(), X_OK) == 0;
    if (executable) {
        RegularFile file(path, link ? nullptr : &entry);
        return containsByte(file, path, 0) ? StartupItemType::binary : StartupItemType::script;
    }
    return scriptRunnerForExtension(ext) ? StartupItemType::script : StartupItemType::other;
}

bool fileContainsByte(const FilePath& path, std::uint8_t byte) {
    RegularFile file(path);
    return containsByte(file, path, byte);
}

bool fileContainsByte(const QUrl& url, std::uint8_t byte) {
    const auto path = itemPath(url);
    return path && fileContainsByte(*path, byte);
}

bool isExecutableFile(const FilePath& path) {
    if (!isUsablePath(path))
        return false;
    struct stat info {};
    return ::access(path.native().c_str(), X_OK) == 0 && ::stat(path.native().c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

bool isExecutableFile(const QUrl& url) {
    const auto path = itemPath(url);
    return path && isExecutableFile(*path);
}

namespace {

// "file://localhost/x" is "file:///x".
std::optional<QUrl> withoutLocalHost(std::optional<QUrl> url) {
    if (url && url->scheme() == QLatin1String("file") &&
        url->host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url->setHost(QString());
    return url;
}

} // namespace

std::optional<QUrl> readSiteURL(const FilePath& path, StartupItemType type, const QString& ext) {
    if (type != StartupItemType::link)
        return std::nullopt;
    if (ext == QLatin1String("webloc"))
        return withoutLocalHost(webLocationURL(path));
    if (isLinkExtension(ext)) {
        const auto text = readLinkText(path);
        return withoutLocalHost(text ? parsedURL(text->trimmed()) : std::nullopt);
    }
    return std::nullopt;
}

std::optional<QString> linkAddressProblem(const QUrl& url) {
    if (url.scheme() != QLatin1String("file"))
        return std::nullopt;
    if (!url.host().isEmpty())
        return QStringLiteral("the file address names another computer (") + url.host() +
               QStringLiteral("), and only files of this one are opened");
    if (!url.path().startsWith(QLatin1Char('/')))
        return QStringLiteral("the file address has no absolute path (") + url.path() +
               QStringLiteral("), so it names no one file");
    return std::nullopt;
}

std::optional<QString> readContentType(const FilePath& path, StartupItemType type, const QString& ext) {
    if (type == StartupItemType::script && ext.isEmpty())
        return scriptHeaderContentType(path);
    return fileContentType(path);
}

QMimeType iconContentType(const FilePath& path) {
    return QMimeDatabase().mimeTypeForFile(path.string());
}

QString executableContentType() {
    return QStringLiteral("application/x-executable");
}

Shortcut shortcutForFile(const QUrl& url) {
    const auto path = itemPath(url);
    return shortcutForFile(path.value_or(FilePath()), ShortcutsManager::shared().shortcutsMap());
}

Shortcut shortcutForFile(const FilePath& path, const std::optional<ShortcutsMap>& catalogue) {
    const auto last = path.lastComponent();
    const QString name = last ? last->stem() : QString();

    std::optional<QString> identifier;
    if (const auto head = readFilePrefix(path, shortcutFileBytes)) {
        if (const auto text = forgekit::utf8String(*head)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                identifier = trimmed;
        }
    }

    // The catalogue's first shortcut, folder by folder, whose `field` is `value`.
    const auto find = [&catalogue](QString Shortcut::*field,
                                   const QString& value) -> std::optional<Shortcut> {
        if (catalogue) {
            for (const QList<Shortcut>& folder : *catalogue) {
                for (const Shortcut& shortcut : folder) {
                    if (shortcut.*field == value)
                        return shortcut;
                }
            }
        }
        return std::nullopt;
    };
    if (identifier)
        return find(&Shortcut::identifier, *identifier).value_or(Shortcut{name, *identifier});
    return find(&Shortcut::name, name).value_or(Shortcut{name, QString()});
}

} // namespace dawnbox
