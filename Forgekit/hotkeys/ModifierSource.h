#pragma once

#include "Forgekit/Util/InputEvent.h"

#include <QObject>

namespace forgekit {

/// The keyboard's modifier state for the hotkey manager, beside the flags-changed events of the event
/// monitors: the flags held now, and when they must be read again because changes may have gone unseen. Main
/// thread only.
class ModifierSource : public QObject {
    Q_OBJECT

public:
    /// The modifier flags of the keyboard now, unfiltered.
    virtual ModifierFlags currentModifierFlags() = 0;

signals:
    /// Sent after the user switched to another workspace.
    void activeSpaceChanged();

protected:
    void notifyActiveSpaceChanged() { emit activeSpaceChanged(); }
};

/// The modifier flags as the event monitors' source reads them; sends no workspace changes of its own.
class EventMonitorModifierSource : public ModifierSource {
public:
    ModifierFlags currentModifierFlags() override;
};

} // namespace forgekit
