#pragma once

namespace forgekit {

/// True when the environment variable XCODE_RUNNING_FOR_PREVIEWS is exactly "1" (read once): the program
/// runs to draw interface previews, and registers nothing with the session.
bool isRunningForPreviews();

} // namespace forgekit
