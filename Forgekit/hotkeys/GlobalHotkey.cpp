/*
 * Runs a hotkey's handler and settles the key event that fired it exactly once, using the forward
 * flag as the handler left it.
 */
#include "Forgekit/hotkeys/GlobalHotkey.h"

#include <utility>

namespace forgekit {

GlobalHotkey::GlobalHotkey(QString identifier, KeyCombination keyCombo, Handler handler, bool detectKeyHold)
    : m_identifier(std::move(identifier))
    , m_keyCombo(keyCombo)
    , m_handler(std::move(handler))
    , m_detectKeyHold(detectKeyHold) {}

void GlobalHotkey::settleEvent() {
    // std::exchange empties m_settle before calling it, so every later call finds nothing to run.
    if (auto settle = std::exchange(m_settle, {}))
        settle(m_forwardNextEvent);
}

void GlobalHotkey::fire(Settle settle) {
    m_forwardNextEvent = false;
    m_settle = std::move(settle);
    if (m_handler)
        m_handler(*this);
    settleEvent();
}

} // namespace forgekit
