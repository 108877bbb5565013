#pragma once

#include "Forgekit/Util/Fallible.h"
#include "Forgekit/hotkeys/HotkeyRegistrar.h"
#include "Forgekit/hotkeys/ModifierSource.h"
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"

#include <QString>
#include <memory>

namespace forgekit {

/// The hotkey manager's services on an X server, over a connection of our own read on the main loop:
/// - system-wide hotkeys as passive key grabs on the root window, one for each lock-key state (Caps Lock,
///   Num Lock), so they fire whatever locks are on. Command is Super, Option is Alt. The keyboard waits for
///   each grabbed press until the hotkey decides to swallow the event or pass it on to the focused window. A
///   grab refused by another client is logged, never fatal;
/// - the keyboard layout, compiled by libxkbcommon from the server's XKB rule names, with the server's
///   current group; rebuilt when the keymap or the group changes (not on mere modifier changes);
/// - workspace switches (`_NET_CURRENT_DESKTOP` on the root window).
/// Modifier flags come from the event monitors' source, the program's one reader of X input.
class X11HotkeyService : public HotkeyRegistrar, public EventMonitorModifierSource {
public:
    /// Connects to `displayName` (the DISPLAY variable when null); else why not: there is no X server or it
    /// lacks the keyboard extension.
    static Fallible<std::shared_ptr<X11HotkeyService>> open(const char* displayName);
    ~X11HotkeyService() override;

    const std::shared_ptr<XkbKeyboardLayout>& layout() const;

    void registerHotkey(const GlobalHotkeyPtr& hotkey) override;
    void unregisterHotkey(const GlobalHotkeyPtr& hotkey) override;

private:
    struct Impl;
    explicit X11HotkeyService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace forgekit
