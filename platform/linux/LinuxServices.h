#pragma once

namespace platform {

/// Installs the Linux implementation of every platform service: the workspace, the process table, the login
/// agent, the session's end notices, the sharing services, the desktop's activity, motion settings and
/// notification centre, the Trash and the foundation's bundle facts. This is the one place that chooses the
/// implementations. The program calls it once at start-up, on the main thread with the application made,
/// before anything asks for a service; tests that want the real services call it too, and tests with doubles
/// install those instead (`FakeServices`).
void installLinuxServices();

} // namespace platform
