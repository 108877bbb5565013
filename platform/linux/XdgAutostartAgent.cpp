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
#include <algorithm>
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

// The key of a line "Key=value" (or "Key[locale]=value"), trimmed; empty for any other line.
QByteArray lineKey(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.startsWith('#') || trimmed.startsWith('[') || equals <= 0)
        return {};
    return trimmed.left(equals).trimmed();
}

// The group name of a header line "[Group]"; none for any other line.
std::optional<QByteArray> groupHeader(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2);
}

} // namespace

QByteArray XdgAutostartAgent::withKeysKept(const QByteArray& entry, const QByteArray& kept) {
    struct Group {
        QByteArray name;
        QByteArrayList lines;
    };
    const auto groupsOf = [](const QByteArray& text) {
        std::vector<Group> groups;
        for (const QByteArray& line : text.split('\n')) {
            if (const auto name = groupHeader(line)) {
                groups.push_back({*name, {line}});
                continue;
            }
            if (groups.empty())
                groups.push_back({QByteArray(), {}});
            groups.back().lines << line;
        }
        return groups;
    };
    std::vector<Group> result = groupsOf(entry);
    for (const Group& keptGroup : groupsOf(kept)) {
        if (keptGroup.name.isEmpty())
            continue;
        auto target = std::find_if(result.begin(), result.end(),
                                   [&](const Group& group) { return group.name == keptGroup.name; });
        QByteArrayList added;
        for (const QByteArray& line : keptGroup.lines) {
            const QByteArray key = lineKey(line);
            if (key.isEmpty())
                continue;
            const bool known = target != result.end() &&
                               std::any_of(target->lines.begin(), target->lines.end(),
                                           [&](const QByteArray& own) { return lineKey(own) == key; });
            if (known)
                continue;
            // Of a key given twice, the later value counts, as readers take it.
            const auto twice = std::find_if(added.begin(), added.end(),
                                            [&](const QByteArray& own) { return lineKey(own) == key; });
            if (twice != added.end())
                *twice = line.trimmed();
            else
                added << line.trimmed();
        }
        if (added.isEmpty())
            continue;
        if (target == result.end()) {
            // A group of its own after a blank line, as the entry's groups are written.
            if (!result.empty() && !result.back().lines.isEmpty() && !result.back().lines.last().isEmpty())
                result.back().lines << QByteArray();
            result.push_back({keptGroup.name, QByteArrayList{'[' + keptGroup.name + ']'} + added});
            continue;
        }
        // After the group's last key, before the blank lines that part it from the next.
        qsizetype at = target->lines.size();
        while (at > 1 && target->lines[at - 1].trimmed().isEmpty())
            --at;
        for (const QByteArray& line : added)
            target->lines.insert(at++, line);
    }
    QByteArrayList lines;
    for (const Group& group : result)
        lines << group.lines;
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join('\n') + '\n';
}

std::optional<QString> XdgAutostartAgent::turnedOffBy(const QByteArray& entry) {
    const auto parsed = DesktopEntry::parse(entry);
    if (!parsed)
        return std::nullopt;
    if (parsed->hidden())
        return QStringLiteral("Hidden=true");
    if (parsed->boolean(QStringLiteral("X-GNOME-Autostart-enabled")) == false)
        return QStringLiteral("X-GNOME-Autostart-enabled=false");
    return std::nullopt;
}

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

std::optional<QByteArray> XdgAutostartAgent::shippedText(bool logFallBack) const {
    // An installation that lacks the file (a package that left its folder out) still has the program's own
    // copy of it: the user's entry is written from that, never removed for want of the file. Said once, and
    // only where the entry is written: with the launch agent off, nothing is made from it.
    const auto fallBack = [this, logFallBack](const QString& why) {
        if (logFallBack && !m_refusalLogged.exchange(true))
            forgekit::AppLogger::warning(
                why + (m_builtInEntry
                           ? QStringLiteral("; the login entry is made from the copy built into the "
                                            "program")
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
    if (!shippedText(false))
        return LaunchAgentStatus::notFound;
    const auto copy = forgekit::readRegularFile(autostartEntry(), KeyFile::defaultMaxBytes);
    if (!copy || !DesktopEntry::parse(*copy))
        return LaunchAgentStatus::notRegistered;
    return turnedOffBy(*copy) ? LaunchAgentStatus::requiresApproval : LaunchAgentStatus::enabled;
}

void XdgAutostartAgent::registerService() {
    const auto shipped = shippedText(true);
    if (!shipped)
        throw PlatformError(posixDomain, ENOENT,
                            QStringLiteral("No launch agent entry at ") + m_shippedEntry.string());
    const FilePath target = autostartEntry();
    if (const int error = makeFolders(target.parent()))
        throw posixError(error, QStringLiteral("Cannot create the folder ") + target.parent().string());
    const auto existing = forgekit::readRegularFile(target, KeyFile::defaultMaxBytes);
    // The user switched Dawnbox off in the desktop's list of startup applications: that choice stands until
    // they switch it on there again, or unload and load the agent in the settings.
    if (const auto off = existing ? turnedOffBy(*existing) : std::nullopt) {
        if (!m_turnedOffLogged.exchange(true))
            forgekit::AppLogger::info(
                QStringLiteral("The login entry ") + target.string() +
                QStringLiteral(" is turned off in the desktop's startup applications (") + *off +
                QStringLiteral("); Dawnbox leaves it off"));
        return;
    }
    // TryExec names the program itself: once it is uninstalled, the session skips the entry.
    QByteArray entry =
        withKeys(*shipped, {{"Exec", execValue(m_program)}, {"TryExec", escapedString(m_program.string())}});
    if (existing && DesktopEntry::parse(*existing)) {
        // Never a copy that the session could not read.
        if (QByteArray kept = withKeysKept(entry, *existing); DesktopEntry::parse(kept))
            entry = std::move(kept);
    }
    // Every start registers the agent: an entry that is as it should be is left alone, which spares the
    // start a synced write.
    if (existing == entry)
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
