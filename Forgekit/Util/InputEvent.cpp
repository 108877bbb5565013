/*
 * Translates between X server input and the event model: an X keysym becomes a physical modifier
 * key, a modifier key becomes the flag bits it sets while held, and a mouse button number becomes
 * the matching press or release type.
 */
#include "Forgekit/Util/InputEvent.h"

#include <X11/keysym.h>

namespace forgekit {

std::optional<ModifierKey> modifierKeyForKeysym(std::uint32_t keysym) {
    switch (keysym) {
    case XK_Shift_L:
        return ModifierKey::leftShift;
    case XK_Shift_R:
        return ModifierKey::rightShift;
    case XK_Control_L:
        return ModifierKey::leftControl;
    case XK_Control_R:
        return ModifierKey::rightControl;
    case XK_Alt_L:
    // Alt and Meta on the same side count as one Option key, so either keysym gives the same key.
    case XK_Meta_L:
        return ModifierKey::leftOption;
    case XK_Alt_R:
    case XK_Meta_R:
    // ISO_Level3_Shift, the AltGr keysym, also counts as right Option.
    case XK_ISO_Level3_Shift:
        return ModifierKey::rightOption;
    case XK_Super_L:
        return ModifierKey::leftCommand;
    case XK_Super_R:
        return ModifierKey::rightCommand;
    case XK_Caps_Lock:
        return ModifierKey::capsLock;
    default:
        return std::nullopt;
    }
}

void InputEvent::setMouseButton(int number, bool press) {
    buttonNumber = number;
    // Numbers 2 and up, the middle button among them, share the other-mouse types; buttonNumber
    // keeps which one it was.
    if (number == 0)
        type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
    else if (number == 1)
        type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
    else
        type = press ? EventType::otherMouseDown : EventType::otherMouseUp;
}

ModifierFlags modifierFlags(ModifierKey key) {
    using namespace ModifierFlag;
    switch (key) {
    case ModifierKey::leftShift:
        return leftShift | shift;
    case ModifierKey::rightShift:
        return rightShift | shift;
    case ModifierKey::leftControl:
        return leftControl | control;
    case ModifierKey::rightControl:
        return rightControl | control;
    case ModifierKey::leftOption:
        return leftOption | option;
    case ModifierKey::rightOption:
        return rightOption | option;
    case ModifierKey::leftCommand:
        return leftCommand | command;
    case ModifierKey::rightCommand:
        return rightCommand | command;
    case ModifierKey::capsLock:
        return capsLock;
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer: no
    // flags.
    return 0;
}

} // namespace forgekit
