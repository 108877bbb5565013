#pragma once

// The per-item settings: entries of the `hideAppOnLaunch`, `keepAlive` and `keepAliveMode` dictionaries,
// keyed by the item's bundle identifier (else its path, except for hiding, which needs an identifier). The
// one lookup of them: the engine reads them (keep-alive, hiding an application it opens) and a row's settings
// panel reads and edits them. A read looks the entry up in the dictionary as decoded once for its current
// value (`TypedKey::readShared`); every write stores the whole dictionary back under its key. Main thread.

#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"

#include <QString>
#include <optional>

namespace dawnbox::itemSettings {

/// The key of the item's hide-on-launch entry: its bundle identifier; none without one.
std::optional<QString> hideOnLaunchKey(const StartupItem& item);
/// The key of the item's keep-alive entries: its bundle identifier, else its path.
QString keepAliveKey(const StartupItem& item);

bool hideOnLaunch(const StartupItem& item);
/// Ignored for an item without a bundle identifier, whose entry cannot exist.
void setHideOnLaunch(const StartupItem& item, bool hide);
bool keepAlive(const StartupItem& item);
void setKeepAlive(const StartupItem& item, bool keep);
/// `onFail` when the item has no entry.
KeepAliveMode keepAliveMode(const StartupItem& item);
void setKeepAliveMode(const StartupItem& item, KeepAliveMode mode);

} // namespace dawnbox::itemSettings
