#pragma once

#include <QString>
#include <functional>
#include <memory>

struct _XDisplay; // Xlib's Display, without pulling Xlib's macros into every includer
class QSocketNotifier;

namespace forgekit {

/// A connection of our own to the X server, read on the main loop. Closed on destruction. Main thread only.
class X11Display {
public:
    /// Connects to `displayName` (else $DISPLAY). None on failure; `reason`, when given, then says why.
    static std::unique_ptr<X11Display> open(const char* displayName, QString* reason);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    _XDisplay* display() const { return m_display; }

    /// From now on `read` runs on the main loop whenever the server has sent something.
    void readOnMainLoop(std::function<void()> read);
    /// Runs the reader on the next turn of the loop (none before `readOnMainLoop`): our own round trips may
    /// read events into Xlib's queue with no further activity on the socket.
    void scheduleRead();

private:
    explicit X11Display(_XDisplay* display);
    void runReader();

    _XDisplay* m_display;
    std::function<void()> m_read;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace forgekit
