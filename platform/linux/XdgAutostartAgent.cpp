#include "platform/linux/XdgAutostartAgent.h"

#include "AutostartEntry.h"
#include "BuildInfo.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/InstalledFiles.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "platform/linux/DesktopEntry.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

using forgekit::FilePath;
using forgekit::PlatformError;

namespace {

const QString posixDomain = QStringLiteral("NSPOSIXErrorDomain");

PlatformError posixError(int errorNumber, const QString& what) {
    return PlatformError(posixDomain, errorNumber,
                         what + QStringLiteral(": ") + forgekit::strerrorText(errorNumber));
}

FilePath runningExecutable() {
    return FilePath(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

// Creates `folder` and the folders above it that are missing, with the mode the base-directory rules ask
// for. Returns 0 or the C error number of the failure.
int makeFolders(const FilePath& folder) {
    const std::string& path = folder.native();
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// `value` as a desktop entry string: backslash, newline, tab and carriage return escaped.
QString escapedString(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The shipped entry with the lines of `keys` in its main group replaced by the values given (a key missing
// there is added after the group's header), everything else as shipped.
QByteArray withKeys(const QByteArray& entry, const std::vector<std::pair<QByteArray, QString>>& keys) {
    QByteArrayList lines = entry.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString group;
    qsizetype header = -1;
    std::vector<bool> replaced(keys.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            group = QString::fromUtf8(line.mid(1, line.size() - 2));
            if (group == DesktopEntry::mainGroup && header < 0)
                header = i;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (group != DesktopEntry::mainGroup || equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (key == keys[k].first) {
                lines[i] = keys[k].first + '=' + keys[k].second.toUtf8();
                replaced[k] = true;
            }
        }
    }
    qsizetype at = header + 1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!replaced[k])
            lines.insert(at++, keys[k].first + '=' + keys[k].second.toUtf8());
    }
    return lines.join('\n') + '\n';
}

} // namespace

XdgAutostartAgent::XdgAutostartAgent(const QString& entryName, const QString& dataFolder)
    : XdgAutostartAgent(entryName, shippedEntryFor(runningExecutable(), entryName, dataFolder),
                        runningExecutable()) {}

FilePath XdgAutostartAgent::shippedEntryFor(const FilePath& program, const QString& entryName,
                                            const QString& dataFolder) {
    const FilePath beside = program.parent() / entryName;
    if (beside.exists())
        return beside;
    const FilePath installed(
        QDir::cleanPath(program.parent().string() + u'/' + dataFolder + u'/' + entryName));
    // Where neither is, the installation's place is the one to name.
    return installed;
}

XdgAutostartAgent::XdgAutostartAgent(const QString& entryName, FilePath shippedEntry, FilePath program,
                                     std::optional<QByteArray> builtInEntry)
    : m_entryName(entryName)
    , m_shippedEntry(std::move(shippedEntry))
    , m_program(std::move(program))
    , m_builtInEntry(std::move(builtInEntry)) {}

std::shared_ptr<XdgAutostartAgent> XdgAutostartAgent::forApplication() {
    const QString entryName = forgekit::AppIdentity::main().bundleIdentifier + QStringLiteral(".desktop");
    const FilePath program = runningExecutable();
    return std::make_shared<XdgAutostartAgent>(
        entryName, shippedEntryFor(program, entryName, QStringLiteral(DAWNBOX_DATA_DIR_FROM_PROGRAM)),
        program, QByteArray(dawnboxAutostartEntry));
}

std::optional<QByteArray> XdgAutostartAgent::shippedText() const {
    // An installation that lacks the file (a package that left its folder out) still has the program's own
    // copy of it: the user's entry is written from that, never removed for want of the file.
    const auto fallBack = [this](const QString& why) {
        if (!m_refusalLogged.exchange(true))
            forgekit::AppLogger::error(
                why + (m_builtInEntry ? QStringLiteral("; the entry is written from the built-in text")
                                      : QString()));
        return m_builtInEntry;
    };
    if (!m_shippedEntry.exists())
        return fallBack(QStringLiteral("No launch agent entry at ") + m_shippedEntry.string());
    // What the entry says is what the session runs at every login: a file that someone else could have
    // placed or changed (beside a program unpacked in a folder others may write to) is not taken, unless
    // they could have replaced the program itself as well.
    const auto trusted = forgekit::trustedAsTheProgram(m_shippedEntry);
    if (!trusted)
        return fallBack(QStringLiteral("Not reading the launch agent entry ") + m_shippedEntry.string() +
                        QStringLiteral(": ") + trusted.failure());
    const auto shipped = forgekit::readRegularFile(*trusted, KeyFile::defaultMaxBytes);
    if (!shipped || !DesktopEntry::parse(*shipped))
        return fallBack(QStringLiteral("The launch agent entry ") + m_shippedEntry.string() +
                        QStringLiteral(" is no desktop entry"));
    return shipped;
}

FilePath XdgAutostartAgent::autostartEntry() const {
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    FilePath folder(configHome.toStdString());
    if (!folder.isAbsolute())
        folder = FilePath::home() / ".config";
    return folder / "autostart" / m_entryName;
}

LaunchAgentStatus XdgAutostartAgent::status() const {
    if (!shippedText())
        return LaunchAgentStatus::notFound;
    const auto copy = DesktopEntry::load(autostartEntry());
    return copy && !copy->hidden() ? LaunchAgentStatus::enabled : LaunchAgentStatus::notRegistered;
}

void XdgAutostartAgent::registerService() {
    const auto shipped = shippedText();
    if (!shipped)
        throw PlatformError(posixDomain, ENOENT,
                            QStringLiteral("No launch agent entry at ") + m_shippedEntry.string());
    const FilePath target = autostartEntry();
    if (const int error = makeFolders(target.parent()))
        throw posixError(error, QStringLiteral("Cannot create the folder ") + target.parent().string());
    // TryExec names the program itself: once it is uninstalled, the session skips the entry.
    const QByteArray entry =
        withKeys(*shipped, {{"Exec", execValue(m_program)}, {"TryExec", escapedString(m_program.string())}});
    // Every start registers the agent: an entry that is as it should be is left alone, which spares the
    // start a synced write.
    if (forgekit::readRegularFile(target, entry.size()) == entry)
        return;
    if (auto error = forgekit::writeFileAtomically(target, entry))
        throw std::move(*error);
}

void XdgAutostartAgent::unregisterService() {
    const FilePath target = autostartEntry();
    if (::unlink(target.native().c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw posixError(errno, QStringLiteral("Cannot remove ") + target.string());
}

QString XdgAutostartAgent::execValue(const FilePath& program) {
    // Quoting first (inside double quotes ", `, $ and \ take a backslash), then the escapes of a string
    // value, which every reader undoes before it reads the quoting. "%" starts a field code anywhere.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program.string()) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return escapedString(QStringLiteral("env login=true ") + quoted).replace(u'%', QStringLiteral("%%"));
}

} // namespace platform
