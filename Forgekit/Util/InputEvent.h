#pragma once

#include <QPointF>
#include <cstdint>
#include <optional>

namespace forgekit {

/// Kinds of input events. The raw values are the library's fixed event type numbers, so a mask bit is
/// `1 << type` (flags changed is 0x1000).
enum class EventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

/// A set of event types, one bit per type.
using EventTypeMask = std::uint64_t;

constexpr EventTypeMask eventTypeMask(EventType type) {
    return EventTypeMask(1) << static_cast<int>(type);
}

namespace EventMask {
inline constexpr EventTypeMask keyDown = eventTypeMask(EventType::keyDown);
inline constexpr EventTypeMask keyUp = eventTypeMask(EventType::keyUp);
inline constexpr EventTypeMask flagsChanged = eventTypeMask(EventType::flagsChanged);
inline constexpr EventTypeMask leftMouseDown = eventTypeMask(EventType::leftMouseDown);
inline constexpr EventTypeMask leftMouseUp = eventTypeMask(EventType::leftMouseUp);
inline constexpr EventTypeMask rightMouseDown = eventTypeMask(EventType::rightMouseDown);
inline constexpr EventTypeMask rightMouseUp = eventTypeMask(EventType::rightMouseUp);
inline constexpr EventTypeMask otherMouseDown = eventTypeMask(EventType::otherMouseDown);
inline constexpr EventTypeMask otherMouseUp = eventTypeMask(EventType::otherMouseUp);
inline constexpr EventTypeMask mouseMoved = eventTypeMask(EventType::mouseMoved);
inline constexpr EventTypeMask leftMouseDragged = eventTypeMask(EventType::leftMouseDragged);
inline constexpr EventTypeMask rightMouseDragged = eventTypeMask(EventType::rightMouseDragged);
inline constexpr EventTypeMask otherMouseDragged = eventTypeMask(EventType::otherMouseDragged);
inline constexpr EventTypeMask scrollWheel = eventTypeMask(EventType::scrollWheel);
inline constexpr EventTypeMask any = ~EventTypeMask(0);
} // namespace EventMask

/// Modifier flags of an event: the side-specific device bits and the side-independent family bits of the
/// library's modifier-flag set.
using ModifierFlags = std::uint64_t;

namespace ModifierFlag {
inline constexpr ModifierFlags leftControl = 0x1;
inline constexpr ModifierFlags leftShift = 0x2;
inline constexpr ModifierFlags rightShift = 0x4;
inline constexpr ModifierFlags leftCommand = 0x8;
inline constexpr ModifierFlags rightCommand = 0x10;
inline constexpr ModifierFlags leftOption = 0x20;
inline constexpr ModifierFlags rightOption = 0x40;
inline constexpr ModifierFlags rightControl = 0x2000;
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
inline constexpr ModifierFlags numericPad = 0x200000;
inline constexpr ModifierFlags help = 0x400000;
inline constexpr ModifierFlags function = 0x800000;
} // namespace ModifierFlag

/// A physical modifier key. On X11 the Super keys are Command and Alt (or AltGr) is Option.
enum class ModifierKey {
    leftShift,
    rightShift,
    leftControl,
    rightControl,
    leftOption,
    rightOption,
    leftCommand,
    rightCommand,
    capsLock,
};

/// The modifier key that an X keysym (level 0 of a key) names; none for other keys.
std::optional<ModifierKey> modifierKeyForKeysym(std::uint32_t keysym);
/// The flags a held key sets: its device bit and its family bit (Caps Lock: its lock bit alone).
ModifierFlags modifierFlags(ModifierKey key);

/// One input event, as a monitor's handler receives it.
struct InputEvent {
    EventType type = EventType::keyDown;
    /// The modifier flags in effect after the event (for flags changed: the new state).
    ModifierFlags modifierFlags = 0;
    /// The X server's key code of a key event (the evdev code plus 8).
    std::uint16_t keyCode = 0;
    bool isARepeat = false;
    /// Screen position with the origin at the top left, where known.
    QPointF location;
    /// Seconds, on the clock of whoever produced the event.
    double timestamp = 0;
    /// 0 left, 1 right, 2 middle, 3 and up further buttons.
    int buttonNumber = 0;
    /// Scroll distance in wheel steps (positive: up or left).
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;

    /// Makes this a press or release of the button with `number` (see `buttonNumber`).
    void setMouseButton(int number, bool press);

    EventTypeMask typeMask() const { return eventTypeMask(type); }
    bool matches(EventTypeMask mask) const { return (mask & typeMask()) != 0; }
    bool operator==(const InputEvent&) const = default;
};

} // namespace forgekit
