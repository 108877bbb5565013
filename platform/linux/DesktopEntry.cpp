/*
 * Reads desktop entries. KeyFile parses strict UTF-8 key files into groups kept in file order,
 * each with an index from normalised key to entry; DesktopEntry reads typed values from the main
 * group and expands Exec lines into argument lists; the free functions find entry files in the XDG
 * application folders by desktop-file ID. Any malformed line fails the whole parse instead of
 * being skipped. Values are unescaped on each read, and localised keys are tried from the most to
 * the least specific locale before the plain key.
 */
#include "platform/linux/DesktopEntry.h"

#include "Forgekit/Extensions/FileQueries.h"

#include <QStringDecoder>
#include <algorithm>
#include <sys/stat.h>

using forgekit::FilePath;

namespace platform {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

// Only space and tab count as blanks; other whitespace stays in keys and values.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimmedLeft(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    return text.mid(start);
}

QStringView trimmedRight(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    return text.left(end);
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Group names may hold spaces but no control characters or brackets.
bool isValidGroupName(QStringView name) {
    if (name.isEmpty())
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](QChar c) { return isControl(c) || c == u'[' || c == u']'; });
}

// Key text also rejects the space and every code below it, so "Na me" is no key.
bool isValidKeyText(QStringView text) {
    if (text.isEmpty())
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'[' || c == u']';
    });
}

// A key, or a localised key with its locale's encoding part removed; none when it is no valid key.
std::optional<QString> normalisedKey(QStringView key) {
    const qsizetype open = key.indexOf(u'[');
    if (open < 0)
        return isValidKeyText(key) ? std::optional<QString>(key.toString()) : std::nullopt;
    const QStringView base = key.left(open);
    // Requiring the final ']' rejects text after the bracket: "Name[de]x" gives none.
    if (!isValidKeyText(base) || !key.endsWith(u']'))
        return std::nullopt;
    const QStringView locale = key.mid(open + 1, key.size() - open - 2);
    if (!isValidKeyText(locale))
        return std::nullopt;
    // The encoding is dropped and the modifier kept: "Name[de_DE.UTF-8@euro]" gives
    // "Name[de_DE@euro]", while "Name[.UTF-8]" leaves no main part and gives none.
    const qsizetype at = locale.indexOf(u'@');
    QStringView main = at < 0 ? locale : locale.left(at);
    const QStringView modifier = at < 0 ? QStringView() : locale.mid(at);
    if (const qsizetype dot = main.indexOf(u'.'); dot >= 0)
        main = main.left(dot);
    if (main.isEmpty())
        return std::nullopt;
    return base.toString() + u'[' + main.toString() + modifier.toString() + u']';
}

std::optional<QChar> stringEscape(QChar code) {
    // Any other code gives none, and callers then keep the backslash and the character as they
    // are.
    switch (code.unicode()) {
    case u's':
        return QChar(u' ');
    case u'n':
        return QChar(u'\n');
    case u't':
        return QChar(u'\t');
    case u'r':
        return QChar(u'\r');
    case u'\\':
        return QChar(u'\\');
    default:
        return std::nullopt;
    }
}

bool isRegularFile(const FilePath& path) {
    const auto& native = path.native();
    struct stat info {};
    // An empty path, or one with a NUL byte that stat would stop at, is rejected first; stat
    // follows symbolic links, so a link to a regular file counts.
    return !native.empty() && native.find('\0') == std::string::npos && ::stat(native.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

// The locales to try for a localised key, best first (without the unlocalised key).
QStringList localeCandidates(const QString& locale) {
    // "sr_RS.UTF-8@latin" gives sr_RS@latin, sr_RS, sr@latin and sr, in that order; an empty or C
    // locale has no language part and gives no candidates, so only the plain key is tried.
    QStringView rest = locale;
    QStringView modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest = rest.left(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest = rest.left(dot);
    QStringView lang = rest;
    QStringView country;
    if (const qsizetype underscore = rest.indexOf(u'_'); underscore >= 0) {
        lang = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    if (lang.isEmpty())
        return {};
    const QString l = lang.toString();
    const QString c = country.toString();
    const QString m = modifier.toString();
    QStringList candidates;
    if (!c.isEmpty() && !m.isEmpty())
        candidates << l + u'_' + c + u'@' + m;
    if (!c.isEmpty())
        candidates << l + u'_' + c;
    if (!m.isEmpty())
        candidates << l + u'@' + m;
    candidates << l;
    return candidates;
}

// One argument of an Exec line: literal text and field codes in order.
struct ExecPiece {
    QString text;
    // The code is null for literal text, which is how every other part tells the two kinds apart.
    QChar code; // null for literal text
};
struct ExecArgument {
    std::vector<ExecPiece> pieces;
    // Set once any quoted part appears; inside quotes '%' is literal, so a quoted argument is
    // never a lone field code and an empty "" is kept as an empty argument.
    bool quoted = false;

    void appendLiteral(QChar c) {
        // Extends the last piece when it is literal, else starts a new one: a%fb gives the pieces
        // "a", %f and "b".
        if (pieces.empty() || !pieces.back().code.isNull())
            pieces.push_back({});
        pieces.back().text += c;
    }
    // True for an unquoted %U standing alone; "x%U" has two pieces and is not.
    bool isLoneFieldCode() const { return !quoted && pieces.size() == 1 && !pieces.front().code.isNull(); }
};

bool isReservedOutsideQuotes(QChar c) {
    static const QString reserved = QStringLiteral("\t\n'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool isFieldCode(QChar c) {
    static const QString codes = QStringLiteral("fFuUickdDnNvm");
    return codes.contains(c);
}

// Splits at single spaces; runs of spaces give no empty arguments, and quoted and unquoted parts
// join into one argument, so a"b c"d gives "ab cd". Returns none on any error, so no half-split
// line reaches a caller.
std::optional<std::vector<ExecArgument>> splitExec(QStringView line) {
    std::vector<ExecArgument> arguments;
    ExecArgument current;
    bool inArgument = false;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = line[i];
        if (c == u' ') {
            if (inArgument)
                arguments.push_back(std::move(current));
            current = {};
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == u'"') {
            current.quoted = true;
            bool closed = false;
            // Inside quotes only '"', '`', '$' and '\' may follow a backslash, and an unescaped
            // '`' or '$' rejects the line.
            for (++i; i < n; ++i) {
                c = line[i];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'`' || c == u'$')
                    return std::nullopt;
                if (c == u'\\') {
                    if (i + 1 >= n)
                        return std::nullopt;
                    const QChar next = line[++i];
                    if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                        return std::nullopt;
                    current.appendLiteral(next);
                    continue;
                }
                current.appendLiteral(c);
            }
            if (!closed)
                return std::nullopt;
            continue;
        }
        // A tab or other reserved character outside quotes rejects the line.
        if (isReservedOutsideQuotes(c))
            return std::nullopt;
        if (c == u'%') {
            if (i + 1 >= n)
                return std::nullopt;
            const QChar code = line[++i];
            // "%%" gives a literal percent sign; a '%' at the end or before an unknown code
            // rejects the line.
            if (code == u'%') {
                current.appendLiteral(code);
                continue;
            }
            if (!isFieldCode(code))
                return std::nullopt;
            current.pieces.push_back({QString(), code});
            continue;
        }
        current.appendLiteral(c);
    }
    // The last argument has no space after it and is added here.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

// For "a-b" this checks folder/a-b.desktop and then, when folder/a is a folder,
// folder/a/b.desktop; the flat name comes before deeper ones, and findDesktopEntry takes the first
// that loads.
void collectCandidates(const FilePath& folder, const QString& rest, std::vector<FilePath>& out) {
    if (rest.isEmpty())
        return;
    if (const auto file = folder / (rest + desktopSuffix); isRegularFile(file))
        out.push_back(file);
    // "a-b-c" may also be a/b-c, a-b/c or a/b/c: descend only into folders that exist.
    for (qsizetype dash = rest.indexOf(u'-'); dash >= 0; dash = rest.indexOf(u'-', dash + 1)) {
        const QString prefix = rest.left(dash);
        // Empty, "." and ".." prefixes are skipped so that a dash never leads the search upwards
        // or back into the same folder.
        if (prefix.isEmpty() || prefix == u"." || prefix == u"..")
            continue;
        if (const auto sub = folder / prefix; forgekit::isDirectory(sub))
            collectCandidates(sub, rest.mid(dash + 1), out);
    }
}

} // namespace

// KeyFile

std::optional<QString> KeyFile::Group::value(const QString& key) const {
    // The index maps a normalised key to its position in entries.
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    return entries[static_cast<size_t>(*found)].value;
}

std::optional<KeyFile> KeyFile::parse(const QByteArray& data) {
    // A NUL byte anywhere rejects the file.
    if (data.contains('\0'))
        return std::nullopt;
    // Stateless: a sequence cut short at the end is an error too, not a rest kept for more input to come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;

    KeyFile file;
    QHash<QString, size_t> groupIndex;
    Group* current = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // A trailing '\r' is dropped, so CRLF files parse the same.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Leading blanks are trimmed before the comment check, so "  # x" is a comment.
        line = trimmedLeft(line);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only group headers are trimmed on the right, so "[Desktop Entry] " is accepted.
            line = trimmedRight(line);
            if (!line.endsWith(u']'))
                return std::nullopt;
            const QStringView name = line.mid(1, line.size() - 2);
            // "[]" leaves an empty name and fails.
            if (!isValidGroupName(name))
                return std::nullopt;
            const QString groupName = name.toString();
            auto found = groupIndex.constFind(groupName);
            // A group seen again is resumed, not duplicated: its later keys join the first
            // occurrence, which keeps its place.
            if (found == groupIndex.constEnd()) {
                found = groupIndex.insert(groupName, file.m_groups.size());
                file.m_groups.emplace_back().name = groupName;
            }
            // m_groups grows only in this branch and current is set again right after, so the
            // pointer never outlives a reallocation.
            current = &file.m_groups[*found];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A key line before any group header fails the whole file.
        if (equals < 0 || current == nullptr)
            return std::nullopt;
        // Blanks are dropped to the left of '=' in the key and to the right of it in the value;
        // blanks at the end of the value are kept.
        const auto key = normalisedKey(trimmedRight(line.left(equals)));
        if (!key)
            return std::nullopt;
        const QString value = trimmedLeft(line.mid(equals + 1)).toString();
        // A repeated key keeps its first position but takes the later value; Name[de_DE.UTF-8] and
        // Name[de_DE] normalise to the same key.
        if (const auto found = current->m_index.constFind(*key); found != current->m_index.constEnd()) {
            current->entries[static_cast<size_t>(*found)].value = value;
        } else {
            current->m_index.insert(*key, static_cast<qsizetype>(current->entries.size()));
            current->entries.push_back({*key, value});
        }
    }
    return file;
}

std::optional<KeyFile> KeyFile::load(const FilePath& path, qint64 maxBytes) {
    // A read failure gives none, just like a parse failure.
    const auto data = forgekit::readRegularFile(path, maxBytes);
    if (!data)
        return std::nullopt;
    return parse(*data);
}

const KeyFile::Group* KeyFile::group(const QString& name) const {
    // A linear search by name, since the group index lives only during parsing.
    const auto found = std::find_if(m_groups.begin(), m_groups.end(),
                                    [&name](const Group& group) { return group.name == name; });
    return found == m_groups.end() ? nullptr : &*found;
}

std::optional<QString> KeyFile::rawValue(const QString& groupName, const QString& key) const {
    const Group* found = group(groupName);
    return found ? found->value(key) : std::nullopt;
}

QString KeyFile::unescapeString(QStringView raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end is kept as it is: "a\sb\x\" gives "a b\x\".
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        if (const auto replacement = stringEscape(next)) {
            out += *replacement;
        } else {
            out += c;
            out += next;
        }
    }
    return out;
}

QStringList KeyFile::splitList(QStringView raw) {
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // "a;b\;c;" gives "a" and "b;c": the trailing ';' adds no empty item, but empty items
        // between separators are kept, and a last item without ';' is kept too.
        if (c == u';') {
            items << current;
            current.clear();
            continue;
        }
        if (c != u'\\' || i + 1 == raw.size()) {
            current += c;
            continue;
        }
        const QChar next = raw[++i];
        if (next == u';') {
            current += next;
        } else if (const auto replacement = stringEscape(next)) {
            current += *replacement;
        } else {
            current += c;
            current += next;
        }
    }
    if (!current.isEmpty())
        items << current;
    return items;
}

std::optional<bool> KeyFile::parseBoolean(QStringView raw) {
    // Only the exact lower-case words count; "True" or "1" give none, which the accessors read as
    // false.
    if (raw == u"true")
        return true;
    if (raw == u"false")
        return false;
    return std::nullopt;
}

// DesktopEntry

const QString DesktopEntry::mainGroup = QStringLiteral("Desktop Entry");

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& data, const FilePath& location) {
    auto file = KeyFile::parse(data);
    // The main group must be the first group of the file, not just present.
    if (!file || file->groups().empty() || file->groups().front().name != mainGroup)
        return std::nullopt;
    DesktopEntry entry;
    entry.m_file = std::move(*file);
    entry.m_location = location;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::load(const FilePath& path) {
    const auto data = forgekit::readRegularFile(path, KeyFile::defaultMaxBytes);
    if (!data)
        return std::nullopt;
    return parse(*data, path);
}

QString DesktopEntry::messagesLocale() {
    // The first non-empty variable wins; C and POSIX, with or without an encoding or modifier,
    // give an empty locale, which localeString turns into plain keys only.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        if (value == u"C" || value == u"POSIX" || value.startsWith(u"C.") || value.startsWith(u"C@"))
            return QString();
        return value;
    }
    return QString();
}

std::optional<QString> DesktopEntry::string(const QString& key) const {
    const auto raw = m_file.rawValue(mainGroup, key);
    return raw ? std::optional<QString>(KeyFile::unescapeString(*raw)) : std::nullopt;
}

std::optional<QString> DesktopEntry::localeString(const QString& key, const QString& locale) const {
    // For "de_DE.UTF-8" this tries Name[de_DE], Name[de] and then Name; a file's Name[de_DE.UTF-8]
    // is found as Name[de_DE] because keys were normalised at parse time.
    for (const QString& candidate : localeCandidates(locale)) {
        if (const auto raw = m_file.rawValue(mainGroup, key + u'[' + candidate + u']'))
            return KeyFile::unescapeString(*raw);
    }
    return string(key);
}

std::optional<bool> DesktopEntry::boolean(const QString& key) const {
    const auto raw = m_file.rawValue(mainGroup, key);
    return raw ? KeyFile::parseBoolean(*raw) : std::nullopt;
}

QStringList DesktopEntry::stringList(const QString& key) const {
    const auto raw = m_file.rawValue(mainGroup, key);
    return raw ? KeyFile::splitList(*raw) : QStringList();
}

QString DesktopEntry::type() const {
    return string(QStringLiteral("Type")).value_or(QString());
}

QString DesktopEntry::name() const {
    return localeString(QStringLiteral("Name")).value_or(QString());
}

std::optional<QString> DesktopEntry::genericName() const {
    return localeString(QStringLiteral("GenericName"));
}

std::optional<QString> DesktopEntry::exec() const {
    return string(QStringLiteral("Exec"));
}

std::optional<QString> DesktopEntry::tryExec() const {
    return string(QStringLiteral("TryExec"));
}

std::optional<QString> DesktopEntry::icon() const {
    return localeString(QStringLiteral("Icon"));
}

bool DesktopEntry::terminal() const {
    return boolean(QStringLiteral("Terminal")).value_or(false);
}

bool DesktopEntry::hidden() const {
    return boolean(QStringLiteral("Hidden")).value_or(false);
}

bool DesktopEntry::noDisplay() const {
    return boolean(QStringLiteral("NoDisplay")).value_or(false);
}

std::optional<QString> DesktopEntry::workingDirectory() const {
    return string(QStringLiteral("Path"));
}

QStringList DesktopEntry::mimeTypes() const {
    QStringList types = stringList(QStringLiteral("MimeType"));
    // Empty list items are dropped.
    types.removeAll(QString());
    return types;
}

std::optional<QString> DesktopEntry::startupWMClass() const {
    return string(QStringLiteral("StartupWMClass"));
}

std::optional<QStringList> DesktopEntry::execArguments(const QList<QUrl>& targets) const {
    const auto line = exec();
    if (!line)
        return std::nullopt;
    const auto arguments = splitExec(*line);
    if (!arguments || arguments->empty())
        return std::nullopt;

    // A first pass checks the whole line before anything is expanded, so a line that breaks a rule
    // gives none and no partial list.
    int targetCodes = 0;
    for (size_t index = 0; index < arguments->size(); ++index) {
        const ExecArgument& argument = (*arguments)[index];
        for (const ExecPiece& piece : argument.pieces) {
            if (piece.code.isNull())
                continue;
            // The program argument may not contain a field code.
            if (index == 0)
                return std::nullopt;
            const char16_t code = piece.code.unicode();
            if (code == u'f' || code == u'F' || code == u'u' || code == u'U')
                ++targetCodes;
            // %F, %U and %i must each stand alone in an unquoted argument.
            if ((code == u'F' || code == u'U' || code == u'i') && !argument.isLoneFieldCode())
                return std::nullopt;
        }
    }
    // More than one of %f, %F, %u and %U in one line rejects it.
    if (targetCodes > 1)
        return std::nullopt;

    QStringList files;
    QStringList urls;
    for (const QUrl& target : targets) {
        if (!target.isValid() || target.isRelative())
            continue;
        // A local file goes into both lists, so %f gets its path and %u its URL; other URLs only
        // reach %u and %U.
        if (target.isLocalFile()) {
            const QString path = target.toLocalFile();
            if (path.isEmpty())
                continue;
            files << path;
        }
        // Fully encoded, so a space in a path appears as %20.
        urls << target.toString(QUrl::FullyEncoded);
    }

    QStringList result;
    for (const ExecArgument& argument : *arguments) {
        if (argument.isLoneFieldCode()) {
            const char16_t code = argument.pieces.front().code.unicode();
            if (code == u'F') {
                result << files;
                continue;
            }
            if (code == u'U') {
                result << urls;
                continue;
            }
            if (code == u'i') {
                // %i expands to two arguments, or to none when the entry has no icon.
                if (const auto iconName = icon(); iconName && !iconName->isEmpty())
                    result << QStringLiteral("--icon") << *iconName;
                continue;
            }
        }
        QString text;
        for (const ExecPiece& piece : argument.pieces) {
            switch (piece.code.unicode()) {
            case 0:
                text += piece.text;
                break;
            case u'f':
                // Only the first target is used, and value(0) gives an empty string when there is
                // none.
                text += files.value(0);
                break;
            case u'u':
                text += urls.value(0);
                break;
            case u'c':
                text += name();
                break;
            case u'k':
                text += m_location.string();
                break;
            default: // the deprecated codes stand for nothing
                break;
            }
        }
        const bool onlyFieldCodes =
            !argument.quoted && std::all_of(argument.pieces.begin(), argument.pieces.end(),
                                            [](const ExecPiece& piece) { return !piece.code.isNull(); });
        // An argument made only of field codes that expanded to nothing is dropped, as a lone %f
        // is with no file targets.
        if (onlyFieldCodes && text.isEmpty())
            continue;
        result << text;
    }
    // An empty program name gives none.
    if (result.isEmpty() || result.front().isEmpty())
        return std::nullopt;
    return result;
}

std::vector<FilePath> xdgFolders(const char* homeVariable, const char* homeDefault, const char* dirsVariable,
                                 const char* dirsDefault) {
    std::vector<FilePath> folders;
    auto add = [&folders](const FilePath& folder) {
        // Relative folders and repeats are dropped, keeping the first place of each.
        if (folder.isAbsolute() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    const QByteArray home = qgetenv(homeVariable);
    // An unset or empty home variable falls back to the default under the home folder; a relative
    // value is dropped by add, leaving no home folder.
    add(home.isEmpty() ? FilePath::home() / homeDefault : FilePath(home.toStdString()));
    QByteArray dirs = qgetenv(dirsVariable);
    // The default list applies only when the variable is unset or empty; empty entries such as in
    // ":/usr/share" are skipped.
    if (dirs.isEmpty())
        dirs = dirsDefault;
    for (const QByteArray& dir : dirs.split(':')) {
        if (!dir.isEmpty())
            add(FilePath(dir.toStdString()));
    }
    return folders;
}

std::vector<FilePath> DesktopEntry::applicationFolders() {
    auto folders =
        xdgFolders("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    // The home data folder comes first, so it is searched before the system folders.
    for (auto& folder : folders)
        folder = folder / "applications";
    return folders;
}

QString DesktopEntry::idFromName(QString name) {
    // Only one trailing ".desktop" is removed.
    if (name.endsWith(desktopSuffix))
        name.chop(desktopSuffix.size());
    return name;
}

QString DesktopEntry::idForPath(const FilePath& path) {
    for (const FilePath& folder : applicationFolders()) {
        // The first application folder that holds the path decides: applications/kde/foo.desktop
        // under it gives "kde-foo".
        const auto relative = path.removingPrefix(folder);
        // A path equal to the folder leaves nothing relative and is skipped.
        if (!relative || relative->isEmpty())
            continue;
        QStringList parts;
        for (const auto& component : relative->components())
            parts << component.string();
        return idFromName(parts.join(u'-'));
    }
    const auto last = path.lastComponent();
    // Outside every application folder the ID is the file name less ".desktop"; a path with no
    // last component gives an empty ID.
    return last ? idFromName(last->string()) : QString();
}

std::optional<DesktopEntryFile> findDesktopEntry(const QString& id) {
    const QString base = DesktopEntry::idFromName(id);
    // A '/' or NUL in the ID rejects it, so an ID can only name files found through
    // collectCandidates.
    if (base.isEmpty() || base.contains(u'/') || base.contains(QChar(0)))
        return std::nullopt;
    for (const FilePath& folder : DesktopEntry::applicationFolders()) {
        std::vector<FilePath> candidates;
        collectCandidates(folder, base, candidates);
        for (const FilePath& candidate : candidates) {
            // Folders are searched in order and the first candidate that loads wins, so an entry
            // in the home data folder shadows a system one; a candidate that fails to load does
            // not stop the search.
            if (auto entry = DesktopEntry::load(candidate))
                return DesktopEntryFile{base, candidate, std::move(*entry)};
        }
    }
    return std::nullopt;
}

} // namespace platform
