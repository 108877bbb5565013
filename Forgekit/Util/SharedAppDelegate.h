#pragma once

// The application's delegate as seen from below the application frame: an opaque owner that lower layers
// may use as a key (for instance the owner of a folder watch) without knowing its type.

namespace forgekit {

/// The process-wide application delegate; null until the frame's delegate base stores itself at launch.
const void* sharedAppDelegate();

/// Stores the application delegate. Only the first non-null value is kept: later calls change nothing, so
/// every reader sees the same object for the life of the process.
void setSharedAppDelegate(const void* delegate);

} // namespace forgekit
