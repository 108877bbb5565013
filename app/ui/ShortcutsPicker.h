#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace forgekit {
class StyledButton;
}

namespace dawnbox {

class ShortcutChoiceMenu;

/// Picks one of the user's shortcuts: the picker "Shortcut", whose menu is a `ShortcutChoiceMenu` and whose
/// selection is a binding, and beside it the hammer button, which opens the chosen shortcut in the Shortcuts
/// app ("hammer.fill" while a shortcut is chosen; "hammer" and unavailable while none is). Whenever it comes
/// on screen, and whenever the catalogue's cache turns valid or invalid, it asks the catalogue to fetch again
/// if its cache is invalid.
class ShortcutsPicker : public QWidget {
    Q_OBJECT
public:
    ShortcutsPicker(ShortcutsManager& shortcutsManager, forgekit::Binding<std::optional<Shortcut>> shortcut,
                    QWidget* parent = nullptr);

    QPushButton* pickerButton() const { return m_picker; }
    forgekit::StyledButton* hammerButton() const { return m_hammer; }
    ShortcutChoiceMenu* menu() const { return m_menu; }

    /// Fetches the catalogue again when its cache is invalid.
    void refetchIfInvalid();
    /// Opens the chosen shortcut in the Shortcuts app; nothing while none is chosen.
    void openInShortcuts();
    /// Shows the binding's current value (after it changed elsewhere).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ShortcutsManager& m_shortcutsManager;
    forgekit::Binding<std::optional<Shortcut>> m_shortcut;
    QLabel* m_title = nullptr;
    QPushButton* m_picker = nullptr;
    forgekit::StyledButton* m_hammer = nullptr;
    ShortcutChoiceMenu* m_menu = nullptr;
    bool m_lastCacheIsValid = true;
};

} // namespace dawnbox
