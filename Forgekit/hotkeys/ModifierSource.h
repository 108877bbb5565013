#pragma once

#include "Forgekit/Util/InputEvent.h"
#include "Forgekit/Util/Observable.h"

namespace forgekit {

/// The keyboard's modifier state for the hotkey manager, beside the flags-changed events of the event
/// monitors: the flags held now, and when they must be read again because changes may have gone unseen. Main
/// thread only.
class ModifierSource {
public:
    virtual ~ModifierSource() = default;
    /// The modifier flags of the keyboard now, unfiltered.
    virtual ModifierFlags currentModifierFlags() = 0;
    /// Sent after the user switched to another workspace.
    const Signal<>& activeSpaceChanged() const { return m_activeSpaceChanged; }

protected:
    void notifyActiveSpaceChanged() { m_activeSpaceChanged.send(); }

private:
    Signal<> m_activeSpaceChanged;
};

/// The modifier flags as the event monitors' source reads them; sends no workspace changes of its own.
class EventMonitorModifierSource : public ModifierSource {
public:
    ModifierFlags currentModifierFlags() override;
};

} // namespace forgekit
