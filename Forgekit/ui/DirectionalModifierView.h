#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/hotkeys/TriggerKey.h"

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

namespace forgekit {

class StyledButton;

/// A row shaped like the bottom row of a keyboard for choosing side-specific modifier keys: left Shift,
/// Control, Option and Command, a space bar, then right Command, Option, Control and Shift. A click toggles
/// its side key in the bound list by the one-side rule of `settingKey` (turning one side on turns the other
/// off; a list left with nothing but Shift keys empties). A key shows as on while the list holds it or its
/// side-independent key; the latter also tints both keys of the pair faintly red. The space bar never
/// reacts. The caller owns the list: the row follows a list whose binding notifies; after changing one that
/// does not, call `refresh`.
class DirectionalModifierView : public QWidget {
    Q_OBJECT
public:
    struct Key {
        QString title;
        /// The side key it toggles; none for the space bar.
        std::optional<TriggerKey> key;
        /// The side-independent key of its pair.
        std::optional<TriggerKey> family;
    };
    /// The nine keys, left to right.
    static const std::array<Key, 9>& keys();
    static constexpr int spaceBarPosition = 4;

    /// Whether the key at `position` shows as on, and whether it is tinted, for `triggerKeys`.
    static bool isOn(const TriggerKeys& triggerKeys, int position);
    static bool isTinted(const TriggerKeys& triggerKeys, int position);
    /// The list after a click on the key at `position`.
    static TriggerKeys clicked(const TriggerKeys& triggerKeys, int position);

    DirectionalModifierView(Binding<TriggerKeys> triggerKeys, qreal spacing = 3, bool noFG = false,
                            QWidget* parent = nullptr);

    StyledButton* button(int position) const { return m_buttons[static_cast<std::size_t>(position)]; }
    /// Redraws the keys after the list changed elsewhere (on its own where the list's binding notifies).
    void refresh();

private:
    Binding<TriggerKeys> m_triggerKeys;
    std::array<StyledButton*, 9> m_buttons{};
    std::array<QWidget*, 9> m_tints{};
    Subscription m_bindingObserver;
};

} // namespace forgekit
