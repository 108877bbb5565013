#pragma once

#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

namespace dawnbox {

/// One line of the shortcut menu.
struct ShortcutMenuLine {
    enum class Kind {
        /// "Loading...": nothing fetched yet (disabled).
        loading,
        /// The hint that no shortcut exists (disabled).
        empty,
        /// A folder's heading (disabled).
        folder,
        /// A shortcut to choose.
        shortcut,
    };
    Kind kind = Kind::loading;
    /// What the line shows: the folder's name, or the shortcut's name on one line.
    QString text;
    /// The shortcut of a shortcut line.
    std::optional<Shortcut> shortcut;

    bool operator==(const ShortcutMenuLine&) const = default;
};

/// The order of folder sections: by the names' Unicode scalar values one by one, after canonical
/// composition (canonically equivalent names are equal), with no locale rules and no case folding: digits
/// before upper-case letters before lower-case ones, and "Other" among the others.
bool folderNameLess(const QString& a, const QString& b);

/// The menu's lines for the catalogue `map`: "Loading..." while there is none; the hint "Create a shortcut in
/// the Shortcuts app to have it appear here" when it is empty; else, folder by folder in `folderNameLess`
/// order, the folder's heading and its shortcuts in the catalogue's order.
std::vector<ShortcutMenuLine> shortcutMenuLines(const std::optional<ShortcutsMap>& map);

/// The text of a shortcut's line: its name with every line break turned into a space.
QString oneLineName(const QString& name);

/// The user's shortcuts as a menu, one section per Shortcuts folder, following the catalogue as it
/// publishes. With `onShortcutChosen`, choosing a shortcut calls it; without, each shortcut is a checkable
/// line and the menu marks the selection (`setSelection`) and reports the user's choice with
/// `shortcutSelected`. Names too long for the menu are cut in the middle (the whole name is the line's tool
/// tip). While the catalogue has nothing to show yet, opening the menu asks it to fetch.
class ShortcutChoiceMenu : public QMenu {
    Q_OBJECT
public:
    /// The widest a shortcut's name is shown, in pixels.
    static constexpr int maxLineWidth = 320;

    explicit ShortcutChoiceMenu(ShortcutsManager& shortcutsManager,
                                std::function<void(const Shortcut&)> onShortcutChosen = {},
                                QWidget* parent = nullptr);

    ShortcutsManager& shortcutsManager() const { return m_shortcutsManager; }
    /// The lines shown now.
    const std::vector<ShortcutMenuLine>& lines() const { return m_lines; }
    /// Marks the line of `shortcut` (same name and identifier) as chosen; none marks nothing.
    void setSelection(const std::optional<Shortcut>& shortcut);

signals:
    /// A shortcut line was chosen (without `onShortcutChosen`).
    void shortcutSelected(const dawnbox::Shortcut& shortcut);

private:
    void rebuild();

    ShortcutsManager& m_shortcutsManager;
    std::function<void(const Shortcut&)> m_onShortcutChosen;
    std::vector<ShortcutMenuLine> m_lines;
    std::optional<Shortcut> m_selection;
    QPointer<QActionGroup> m_group;
};

} // namespace dawnbox
