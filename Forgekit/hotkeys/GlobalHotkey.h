#pragma once

#include "Forgekit/hotkeys/KeyCombination.h"

#include <QString>
#include <functional>
#include <memory>

namespace forgekit {

/// A system-wide hotkey: while registered with a `HotkeyRegistrar`, a press of its combination anywhere in
/// the session runs its handler on the main thread.
class GlobalHotkey {
public:
    using Handler = std::function<void(GlobalHotkey&)>;
    /// Passes the key event that fired the hotkey on to the application in front (true) or swallows it.
    using Settle = std::function<void(bool forward)>;

    GlobalHotkey(QString identifier, KeyCombination keyCombo, Handler handler, bool detectKeyHold = false);

    const QString& identifier() const { return m_identifier; }
    const KeyCombination& keyCombo() const { return m_keyCombo; }
    bool detectKeyHold() const { return m_detectKeyHold; }

    /// Set by a handler that wants the key event to reach the application in front, as if there were no
    /// hotkey.
    bool forwardNextEvent() const { return m_forwardNextEvent; }
    void setForwardNextEvent(bool forward) { m_forwardNextEvent = forward; }

    /// Settles the pending key event now by `forwardNextEvent`, instead of after the handler returns: a
    /// registrar may hold the keyboard until the event is settled. Later calls do nothing.
    void settleEvent();

    /// Runs the handler for a press of the combination (registrars call it). `forwardNextEvent` starts false;
    /// `settle` runs exactly once, with the flag's value when `settleEvent` is called or the handler returns.
    void fire(Settle settle = {});

private:
    QString m_identifier;
    KeyCombination m_keyCombo;
    Handler m_handler;
    bool m_detectKeyHold;
    bool m_forwardNextEvent = false;
    Settle m_settle;
};

using GlobalHotkeyPtr = std::shared_ptr<GlobalHotkey>;

} // namespace forgekit
