#pragma once

namespace platform {

/// Removes every installed platform service and the foundation's bundle facts, so that each accessor
/// (`Workspace::shared()` and its kin) gives none until the next installation (`installLinuxServices`, or a
/// test's doubles). Tests call it between tests. Main thread.
void resetInstalledServices();

} // namespace platform
