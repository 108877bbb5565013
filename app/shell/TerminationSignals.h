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

    /// The first thing the program does, before it starts any thread: SIGINT and SIGTERM are held back until
    /// `install`, which handles one that came meanwhile at once (neither lost nor fatal while the program
    /// starts), and SIGXFSZ is ignored, so that a write past the file-size limit fails (EFBIG) like any
    /// failed write instead of ending the program. Children started later reset their signals.
    static void holdUntilInstalled();

    /// Installs the two handlers; `handler` receives the signal's number on the main thread, at once for a
    /// signal that was held back. Main thread, after the application object exists. A later call replaces
    /// the handler.
    static bool install(std::function<void(int signalNumber)> handler);

    /// Runs the handler now for the signals that have arrived and not been handled yet, rather than on the
    /// main loop's next turn. Main thread.
    static void deliverPending();
};

} // namespace dawnbox
