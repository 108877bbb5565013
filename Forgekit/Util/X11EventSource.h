#pragma once

#include "Forgekit/Util/EventSource.h"
#include "Forgekit/Util/Fallible.h"

#include <memory>

namespace forgekit {

/// System-wide input from the X server, on a connection of our own (so Qt's connection and its event masks
/// stay untouched), read on the main loop. Buttons and pointer motion come as XInput2 raw events selected on
/// the root window, which report every change whatever window has the focus, and which nobody can swallow.
///
/// Keys are listened to as narrowly as the mask allows. For flags-changed events alone, the keyboard
/// extension's state notifications serve: a change of the modifier state names the key that made it, and no
/// other key is ever reported. Raw key events, which carry every key typed anywhere, are selected only while
/// key down or up is in the mask; the modifier sides are then exact in every case, where state
/// notifications miss the press or release of a second key of a family already held.
///
/// Modifier keys produce flags-changed events (never key down or up), with the device bit of the side and
/// the family bit while either side is held; Caps Lock gives the lock state. Key repeats of other keys are
/// key downs marked as repeats. Pointer events carry the pointer's root position, read when they arrive.
class X11EventSource : public EventSource {
public:
    /// Connects to `displayName` (the DISPLAY variable when null); else why not: there is no X server or it
    /// lacks XInput 2.2.
    static Fallible<std::unique_ptr<X11EventSource>> open(const char* displayName);
    ~X11EventSource() override;

    bool isAvailable() const override { return true; }
    void listen(EventTypeMask mask, Sink sink) override;
    ModifierFlags currentModifierFlags() override;

private:
    struct Impl;
    explicit X11EventSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace forgekit
