#pragma once

namespace forgekit {

/// True when the environment variable XCODE_RUNNING_FOR_PREVIEWS is exactly "1": the program runs to draw
/// interface previews, and registers nothing with the session. Read on every call, not once per process, so
/// that the answer follows the environment: a test sets the variable for itself and puts it back, and the
/// program never changes it.
bool isRunningForPreviews();

} // namespace forgekit
