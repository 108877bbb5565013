#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>
#include <vector>

namespace platform {

/// The groups and keys of a file in the key-file format shared by desktop entries, mimeapps.list and
/// mimeinfo.cache. Values are kept as written; `unescapeString` and `splitList` read them.
///
/// Blank lines and lines beginning with "#" are skipped. Space around "=" is ignored. A group named twice
/// is read as one group, and of a key given twice in a group the later value counts. A localised key keeps
/// its locale without the encoding part ("Name[de_DE.UTF-8]" is read as "Name[de_DE]").
class KeyFile {
public:
    /// The most bytes `load` reads by default.
    static constexpr qint64 defaultMaxBytes = 1024 * 1024;

    struct Entry {
        QString key;
        QString value;
    };
    struct Group {
        QString name;
        /// In the order of their first appearance.
        std::vector<Entry> entries;
        std::optional<QString> value(const QString& key) const;

    private:
        friend class KeyFile;
        QHash<QString, qsizetype> m_index;
    };

    /// None when the data is not UTF-8 text, holds a NUL byte, has a line that is neither a group header,
    /// a key=value pair, a comment nor blank, or a pair before the first group.
    static std::optional<KeyFile> parse(const QByteArray& data);
    /// Reads and parses the file at `path`. Only a regular file (a symbolic link to one is followed) of at
    /// most `maxBytes` bytes is read; anything else (a folder, a FIFO, a device, a larger file) gives none,
    /// and is never opened.
    static std::optional<KeyFile> load(const forgekit::FilePath& path, qint64 maxBytes = defaultMaxBytes);

    /// The groups in the order of their first appearance.
    const std::vector<Group>& groups() const { return m_groups; }
    const Group* group(const QString& name) const;
    /// The value of `key` in `group` as written (escapes not undone).
    std::optional<QString> rawValue(const QString& group, const QString& key) const;

    /// Undoes the escapes of a string value: \s, \n, \t, \r and \\. Other backslash sequences are kept as
    /// written, so that a value's own quoting (such as the quoting of Exec) reaches its reader intact.
    static QString unescapeString(QStringView raw);
    /// Splits a list value at each ";" not escaped as "\;" and unescapes the items. The ";" after the last
    /// item is optional.
    static QStringList splitList(QStringView raw);
    /// "true" or "false"; anything else gives none.
    static std::optional<bool> parseBoolean(QStringView raw);

private:
    std::vector<Group> m_groups;
};

/// One desktop entry (a ".desktop" file): its [Desktop Entry] group read with the value types and
/// localisation rules of the freedesktop desktop-entry format, and its Exec line turned into a program's
/// arguments.
class DesktopEntry {
public:
    /// The group every desktop entry begins with.
    static const QString mainGroup;

    /// None when the data is no key file (see `KeyFile::parse`) or its first group is not [Desktop Entry].
    /// `location` is what %k in Exec stands for.
    static std::optional<DesktopEntry> parse(const QByteArray& data, const forgekit::FilePath& location = {});
    /// Reads the entry at `path` as `KeyFile::load` does (regular files of at most 1 MiB only).
    static std::optional<DesktopEntry> load(const forgekit::FilePath& path);

    /// The locale that messages are shown in: LC_ALL, else LC_MESSAGES, else LANG; empty for "C", "POSIX"
    /// or when none is set.
    static QString messagesLocale();

    const forgekit::FilePath& location() const { return m_location; }
    const KeyFile& keyFile() const { return m_file; }

    /// A string value of the [Desktop Entry] group, unescaped.
    std::optional<QString> string(const QString& key) const;
    /// A localised value of the [Desktop Entry] group for a locale written lang_COUNTRY.ENCODING@MODIFIER
    /// (each part but lang optional): Key[lang_COUNTRY@MODIFIER], Key[lang_COUNTRY], Key[lang@MODIFIER],
    /// Key[lang], then Key, the first present winning. Keys with a modifier match only a locale with one.
    std::optional<QString> localeString(const QString& key, const QString& locale = messagesLocale()) const;
    /// A boolean value; none when absent or not "true" or "false".
    std::optional<bool> boolean(const QString& key) const;
    /// A list value; empty when absent.
    QStringList stringList(const QString& key) const;

    /// "Application", "Link" or "Directory"; empty when absent.
    QString type() const;
    /// The localised Name; empty when absent.
    QString name() const;
    std::optional<QString> genericName() const;
    std::optional<QString> exec() const;
    std::optional<QString> tryExec() const;
    /// A theme icon name or an absolute path (localised).
    std::optional<QString> icon() const;
    bool terminal() const;
    /// The user deleted the entry at this level: it stands for "not installed".
    bool hidden() const;
    bool noDisplay() const;
    /// The working folder of the program (the key Path).
    std::optional<QString> workingDirectory() const;
    QStringList mimeTypes() const;
    std::optional<QString> startupWMClass() const;

    /// The program and its arguments from Exec, for a launch that hands over `targets` (files as file URLs,
    /// other resources as URLs). Arguments are separated by spaces; an argument in double quotes may hold
    /// any character, with ", `, $ and \ escaped by a backslash; outside quotes the reserved characters
    /// (tab, newline, ', \, >, <, ~, |, &, ;, $, *, ?, #, (, ), `) are not allowed. Field codes outside
    /// quotes: %f the path of the first local file, %F the paths of all local files, %u the URL text of the
    /// first target, %U those of all targets (%F and %U one argument per target and only as a whole
    /// argument; non-local targets have no path), %i "--icon" and the icon, %c the name, %k the path of the
    /// entry's location, %% "%"; %d %D %n %N %v %m are dropped. A launch that hands over several targets to
    /// %f or %u passes the first; callers that want one process per target ask once per target. An argument
    /// that consists of field codes alone and expands to nothing disappears. Inside quotes "%" is an ordinary
    /// character: a target never becomes part of a quoted string that another program may parse (such as `sh
    /// -c "..."`).
    ///
    /// None when Exec is absent or breaks these rules: no program, an open quote, a reserved character
    /// outside quotes, an unknown field code, more than one of %f %F %u %U, or a field code in the program
    /// itself (a target must never choose what runs). Targets without a scheme are ignored, so no target
    /// argument begins with "-".
    std::optional<QStringList> execArguments(const QList<QUrl>& targets = {}) const;

    /// The folders that hold installed entries, in precedence order: $XDG_DATA_HOME/applications (default
    /// ~/.local/share/applications), then each $XDG_DATA_DIRS folder (default /usr/local/share:/usr/share)
    /// + "/applications". Relative folders in the variables are ignored.
    static std::vector<forgekit::FilePath> applicationFolders();
    /// The desktop-file ID of the entry at `path`, without ".desktop": below one of `applicationFolders()`
    /// its path relative to that folder with "/" turned into "-" (applications/kde/edit.desktop gives
    /// "kde-edit"); elsewhere its file name without ".desktop".
    static QString idForPath(const forgekit::FilePath& path);
    /// The desktop-file ID that `name` stands for (IDs are written with or without ".desktop"): `name`
    /// without a trailing ".desktop".
    static QString idFromName(QString name);

private:
    KeyFile m_file;
    forgekit::FilePath m_location;
};

/// The folders of an XDG base-directory pair (such as XDG_DATA_HOME and XDG_DATA_DIRS) in precedence order:
/// `homeVariable` (else `homeDefault` below the home folder), then each folder of `dirsVariable` (else of
/// `dirsDefault`, both lists separated by ":"). Relative folders are ignored; a folder named twice counts
/// once.
std::vector<forgekit::FilePath> xdgFolders(const char* homeVariable, const char* homeDefault,
                                           const char* dirsVariable, const char* dirsDefault);

/// A desktop entry read from a file, with the file's desktop-file ID (without ".desktop").
struct DesktopEntryFile {
    QString id;
    forgekit::FilePath path;
    DesktopEntry entry;
};

/// The installed entry with the desktop-file ID `id` (given with or without ".desktop"): the first that
/// reads as an entry, searching `DesktopEntry::applicationFolders()` in order. A Hidden entry is found like
/// any other (it hides those of later folders); callers decide what it means.
std::optional<DesktopEntryFile> findDesktopEntry(const QString& id);

} // namespace platform
