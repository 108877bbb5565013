#include "Forgekit/Util/X11Display.h"

#include "Forgekit/Util/AppLogger.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <map>

// Xlib's headers define macros such as None, Bool and KeyPress; they come after every Qt header.
#include <X11/Xlib.h>

namespace forgekit {

namespace {

// Main thread only, like the connections.
std::map<std::string, std::weak_ptr<X11Display>>& connectionsByName() {
    static std::map<std::string, std::weak_ptr<X11Display>> connections;
    return connections;
}

std::map<Display*, X11Display*>& openConnections() {
    static std::map<Display*, X11Display*> connections;
    return connections;
}

XErrorHandler previousErrorHandler = nullptr;
bool errorHandlerInstalled = false;

} // namespace

struct X11ErrorHandler {
    static int handle(Display* display, XErrorEvent* error) {
        const auto found = openConnections().find(display);
        if (found == openConnections().end())
            return previousErrorHandler ? previousErrorHandler(display, error) : 0;
        found->second->m_lastError = error->error_code;
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof(text));
        AppLogger::debug(QStringLiteral("X error on our connection:"),
                         QString::fromLocal8Bit(text) + QStringLiteral(" (request ") +
                             QString::number(error->request_code) + QLatin1Char(')'));
        return 0;
    }
};

Fallible<std::shared_ptr<X11Display>> X11Display::shared(const char* displayName) {
    const char* named = displayName ? displayName : std::getenv("DISPLAY");
    if (!named || !*named)
        return Failed{QStringLiteral("no X server (DISPLAY is not set)")};
    auto& connections = connectionsByName();
    if (auto open = connections[named].lock())
        return open;
    Display* display = XOpenDisplay(named);
    if (!display)
        return Failed{QStringLiteral("cannot open the X display ") + QString::fromLocal8Bit(named)};
    if (!errorHandlerInstalled) {
        errorHandlerInstalled = true;
        previousErrorHandler = XSetErrorHandler(X11ErrorHandler::handle);
    }
    std::shared_ptr<X11Display> connection(new X11Display(display, named));
    // Held weakly: the last holder may let go of the connection while its events are handed out.
    QObject::connect(connection->m_notifier.get(), &QSocketNotifier::activated, connection->m_notifier.get(),
                     [weak = std::weak_ptr<X11Display>(connection)] {
                         if (const auto self = weak.lock())
                             self->read();
                     });
    connections[named] = connection;
    return connection;
}

int X11Display::openConnectionCount() {
    return static_cast<int>(openConnections().size());
}

X11Display::X11Display(_XDisplay* display, std::string name)
    : m_display(display)
    , m_name(std::move(name)) {
    openConnections()[m_display] = this;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
}

X11Display::~X11Display() {
    // The notifier may be reporting right now (a reader let go of the last reference): it goes on a later
    // turn of the loop, quiet from now on.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    for (const auto& reader : m_readers)
        reader->active = false;
    openConnections().erase(m_display);
    auto& connections = connectionsByName();
    if (const auto found = connections.find(m_name); found != connections.end() && found->second.expired())
        connections.erase(found);
    XCloseDisplay(m_display);
}

Subscription X11Display::addReader(std::function<void(_XEvent&)> onEvent, std::function<void()> onBatchEnd) {
    auto reader = std::make_shared<Reader>(Reader{std::move(onEvent), std::move(onBatchEnd)});
    m_readers.push_back(reader);
    std::weak_ptr<X11Display> weak = weak_from_this();
    return Subscription([weak, reader] {
        reader->active = false;
        if (const auto self = weak.lock())
            std::erase(self->m_readers, reader);
    });
}

void X11Display::scheduleRead() {
    QMetaObject::invokeMethod(
        m_notifier.get(),
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->read();
        },
        Qt::QueuedConnection);
}

void X11Display::read() {
    // Held for the whole batch: a reader may let go of the last other reference.
    const auto self = shared_from_this();
    bool any = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        any = true;
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
        const bool generic = event.type == GenericEvent && XGetEventData(m_display, &event.xcookie);
        // A copy: readers come and go while the event is handed out.
        const auto readers = m_readers;
        for (const auto& reader : readers) {
            if (reader->active && reader->onEvent)
                reader->onEvent(event);
        }
        if (generic)
            XFreeEventData(m_display, &event.xcookie);
    }
    if (!any)
        return;
    const auto readers = m_readers;
    for (const auto& reader : readers) {
        if (reader->active && reader->onBatchEnd)
            reader->onBatchEnd();
    }
}

} // namespace forgekit
