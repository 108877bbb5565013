#pragma once

namespace platform {

/// Installs the Linux implementation of every platform service: the workspace, the process table, the login
/// agent, the session's end notices and the foundation's bundle facts. The program calls it once at start-up,
/// on the main thread, before anything asks for a service; tests install their doubles with `FakeServices`
/// instead.
void installLinuxServices();

} // namespace platform
