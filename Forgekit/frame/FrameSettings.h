#pragma once

#include "Forgekit/Util/TypedKey.h"

namespace forgekit {

/// The general library's own settings. Each key is created on first use, which registers its default; a key
/// that nothing uses registers nothing.
namespace keys {
/// True while the status panel is closed. Default true.
const TypedKey<bool>& popoverClosed();
/// Whether the status item is hidden; the panel then shows on reactivation. Default false.
const TypedKey<bool>& hideMenubarIcon();
/// Launches so far, counted by the delegate base's launch sequence. Default 0.
const TypedKey<int>& launchCount();
/// Whether crashes relaunch the program; read once when the delegate is made. Default true.
const TypedKey<bool>& autoRestartOnCrash();
/// Declared for applications of the library; nothing reads it. Default true.
const TypedKey<bool>& autoRestartOnHang();
} // namespace keys

/// Records whether the status panel is closed. Closing writes only when the setting is not true already.
void setPopoverClosed(bool closed);

} // namespace forgekit
