#pragma once

#include <functional>

namespace dawnbox {

/// SIGINT and SIGTERM handed to the main loop. The handlers only write the signal's number to a pipe (an
/// async-signal-safe call); a notifier on the main thread reads it and calls the handler there, once per
/// delivered signal. Installing replaces every earlier handling of the two signals (also the crash
/// handlers' SIGINT).
class TerminationSignals {
public:
    TerminationSignals() = delete;

    /// Installs the two handlers; `handler` receives the signal's number on the main thread. Main thread,
    /// after the application object exists. A later call replaces the handler.
    static bool install(std::function<void(int signalNumber)> handler);
};

} // namespace dawnbox
