#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/TypedKey.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Letting the user choose a folder (or a file) in an open panel, remembering the choice as a bookmark in the
// user's settings, finding it again in later runs, and running work with access to it. On Linux a bookmark
// is the location's absolute path: it resolves while something exists at that path, and access to a location
// needs no grant beyond the file system's own permissions. Main thread only: the panel runs modally.

namespace forgekit {

/// A stored value of optional data: none stores nothing (and removes what was stored).
template <>
struct SettingsCodec<std::optional<QByteArray>> {
    static QJsonValue encode(const std::optional<QByteArray>& value) {
        return value ? SettingsStore::fromData(*value) : QJsonValue(QJsonValue::Undefined);
    }
    static std::optional<std::optional<QByteArray>> decode(const QJsonValue& stored, bool&) {
        if (auto data = SettingsStore::toData(stored))
            return std::optional<QByteArray>(std::move(*data));
        return std::nullopt;
    }
};

/// The settings key a bookmark is kept under: optional data, none by default.
using BookmarkKey = TypedKey<std::optional<QByteArray>>;

/// The key name for a location: the SHA-1 digest of its path (40 lower-case hexadecimal digits) followed by
/// "-BookmarkData"; without a location, "-BookmarkData" alone.
QString bookmarkKeyName(const std::optional<FilePath>& location);

/// What an open panel is asked to show. Folders can always be chosen; files only when `canChooseFiles`.
struct OpenPanelRequest {
    QString message;
    QString prompt; ///< the title of the confirming button
    FilePath startingFolder;
    bool canChooseFiles = false;
};

/// How the user answered an open panel.
struct OpenPanelAnswer {
    bool accepted = false;
    std::vector<FilePath> selection;
};

using OpenPanelRunner = std::function<OpenPanelAnswer(const OpenPanelRequest&)>;

/// The open panel: a modal file dialog that resolves symbolic links and allows one selection; the message is
/// its title.
OpenPanelAnswer runOpenPanel(const OpenPanelRequest& request);
/// Replaces the open panel (nullptr restores `runOpenPanel`). Used by tests.
void setOpenPanelRunner(OpenPanelRunner runner);

/// Shows the open panel for folders; when the user confirms a folder, bookmarks it under `key` (or the key of
/// the folder) and returns it. None when the user cancels or selects nothing.
std::optional<FilePath> chooseFolder(const QString& message, const QString& prompt,
                                     const FilePath& startingFolder, const BookmarkKey* key = nullptr);
/// The same for a file or a folder.
std::optional<FilePath> chooseFileOrFolder(const QString& message, const QString& prompt,
                                           const FilePath& startingFolder, const BookmarkKey* key = nullptr);

/// Stores the bookmark of `location` under `key` (or the key of the location). Nothing is stored when no
/// bookmark can be made (the location is not an absolute path of something that exists).
void saveBookmark(const FilePath& location, const BookmarkKey* key = nullptr);

/// The location stored under `key` (or the key of `location`, or "-BookmarkData" without either). None when
/// nothing is stored or the bookmark does not resolve; what is stored stays.
std::optional<FilePath> loadBookmark(const std::optional<FilePath>& location = std::nullopt,
                                     const BookmarkKey* key = nullptr);

namespace detail {
bool startAccessing(const FilePath& location);
void stopAccessing(const FilePath& location);
} // namespace detail

/// Runs `work` with access to `location`: the bookmarked one when a bookmark of it resolves, else one the
/// user chooses in the open panel (prompt "Choose", starting at `location`), which is then bookmarked. None
/// when the user chooses nothing or access cannot start; the work does not run then.
template <class F>
auto withBookmarkedAccess(const FilePath& location, const QString& message, F&& work)
    -> std::optional<std::invoke_result_t<F, const FilePath&>> {
    std::optional<FilePath> granted = loadBookmark(location);
    if (!granted)
        granted = chooseFileOrFolder(message, QStringLiteral("Choose"), location);
    if (!granted || !detail::startAccessing(*granted))
        return std::nullopt;
    struct StopAccess {
        const FilePath& location;
        ~StopAccess() { detail::stopAccessing(location); }
    } stop{*granted};
    return std::forward<F>(work)(*granted);
}

} // namespace forgekit
