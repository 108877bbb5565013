/*
 * Builds key combinations by folding the left and right device modifier bits into their family
 * bits, and refuses any combination with Fn.
 */
#include "Forgekit/hotkeys/KeyCombination.h"

namespace forgekit {

namespace {

using namespace ModifierFlag;

constexpr ModifierFlags families = shift | control | option | command;

// Device bits never survive, because the result starts from flags & families. For example,
// leftShift alone gives shift, and control | rightOption gives control | option.
ModifierFlags familiesOf(ModifierFlags flags) {
    ModifierFlags result = flags & families;
    if (flags & (leftShift | rightShift))
        result |= shift;
    if (flags & (leftControl | rightControl))
        result |= control;
    if (flags & (leftOption | rightOption))
        result |= option;
    if (flags & (leftCommand | rightCommand))
        result |= command;
    return result;
}

} // namespace

std::optional<KeyCombination> KeyCombination::make(KeyboardKey key, ModifierFlags modifierFlags) {
    if (modifierFlags & function)
        return std::nullopt;
    return KeyCombination(key, familiesOf(modifierFlags));
}

ModifierFlags KeyCombination::appKitModifierFlags() const {
    return m_modifiers & ~(leftShift | leftCommand);
}

} // namespace forgekit
