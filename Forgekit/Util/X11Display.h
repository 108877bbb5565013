#pragma once

#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/Observable.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct _XDisplay; // Xlib's Display, without pulling Xlib's macros into every includer
union _XEvent;    // Xlib's XEvent
class QSocketNotifier;

namespace forgekit {

/// The program's own connection to an X server (Qt's stays untouched), read on the main loop. Everything of
/// ours that talks to X shares it: the connection to a display is opened by its first user and closed when
/// the last one lets go.
///
/// One X error handler serves the whole process: an error on one of our connections is recorded for that
/// connection (`lastError`) and logged at debug level instead of ending the program, as Xlib's default
/// handler would; an error on any other connection goes to the handler that was installed before ours.
/// Main thread only.
class X11Display : public std::enable_shared_from_this<X11Display> {
public:
    /// The connection to `displayName` (else $DISPLAY), opened when nothing holds one; else why not.
    static Fallible<std::shared_ptr<X11Display>> shared(const char* displayName);
    /// How many of our connections are open.
    static int openConnectionCount();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    _XDisplay* display() const { return m_display; }

    /// From now on every event the server sends reaches `onEvent` on the main loop (with the data of a
    /// generic event fetched), in the order of the readers' subscriptions; `onBatchEnd` follows once after
    /// each batch of events read together. A reader added or removed while events are handed out takes
    /// effect at once. Ends with the subscription.
    [[nodiscard]] Subscription addReader(std::function<void(_XEvent&)> onEvent,
                                         std::function<void()> onBatchEnd = {});
    /// Reads on the next turn of the loop: our own round trips may read events into Xlib's queue with no
    /// further activity on the socket.
    void scheduleRead();

    /// The error code of the last X error on this connection since `clearLastError` (0: none).
    int lastError() const { return m_lastError; }
    void clearLastError() { m_lastError = 0; }

private:
    struct Reader {
        std::function<void(_XEvent&)> onEvent;
        std::function<void()> onBatchEnd;
        bool active = true;
    };

    friend struct X11ErrorHandler;

    X11Display(_XDisplay* display, std::string name);
    void read();

    _XDisplay* m_display;
    const std::string m_name;
    int m_lastError = 0;
    std::vector<std::shared_ptr<Reader>> m_readers;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace forgekit
