#pragma once

#include "Forgekit/Util/InputEvent.h"
#include "Forgekit/hotkeys/KeyboardKey.h"

#include <optional>

namespace forgekit {

/// A key with the modifier families that must be held with it, as a system-wide hotkey takes it.
class KeyCombination {
public:
    /// A combination of `key` with the families among `modifierFlags` (device bits count for their family).
    /// None when the flags hold Fn, which system-wide hotkeys cannot ask for.
    static std::optional<KeyCombination> make(KeyboardKey key, ModifierFlags modifierFlags);

    KeyboardKey key() const { return m_key; }
    /// Shift, Control, Option and Command bits.
    ModifierFlags modifiers() const { return m_modifiers; }
    /// The modifiers as modifier flags, without the left Shift and left Command device bits.
    ModifierFlags appKitModifierFlags() const;

    bool operator==(const KeyCombination&) const = default;

private:
    KeyCombination(KeyboardKey key, ModifierFlags modifiers)
        : m_key(key)
        , m_modifiers(modifiers) {}

    KeyboardKey m_key;
    ModifierFlags m_modifiers;
};

} // namespace forgekit
