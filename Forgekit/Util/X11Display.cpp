#include "Forgekit/Util/X11Display.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstdlib>

// Xlib's headers define macros such as None, Bool and KeyPress; they come after every Qt header.
#include <X11/Xlib.h>

namespace forgekit {

std::unique_ptr<X11Display> X11Display::open(const char* displayName, QString* reason) {
    auto fail = [reason](const QString& why) -> std::unique_ptr<X11Display> {
        if (reason)
            *reason = why;
        return nullptr;
    };
    const char* named = displayName ? displayName : std::getenv("DISPLAY");
    if (!named || !*named)
        return fail(QStringLiteral("no X server (DISPLAY is not set)"));
    Display* display = XOpenDisplay(named);
    if (!display)
        return fail(QStringLiteral("cannot open the X display ") + QString::fromLocal8Bit(named));
    return std::unique_ptr<X11Display>(new X11Display(display));
}

X11Display::X11Display(_XDisplay* display)
    : m_display(display) {}

X11Display::~X11Display() {
    m_notifier.reset();
    XCloseDisplay(m_display);
}

void X11Display::readOnMainLoop(std::function<void()> read) {
    m_read = std::move(read);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { runReader(); });
}

void X11Display::scheduleRead() {
    if (m_notifier)
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { runReader(); }, Qt::QueuedConnection);
}

void X11Display::runReader() {
    // A copy: the reader may destroy this connection's owner, and with it the stored reader.
    const auto read = m_read;
    read();
}

} // namespace forgekit
