#pragma once

#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/InputEvent.h"

#include <functional>
#include <optional>

namespace forgekit {

/// What global and local event monitors share: nothing is installed until `start`. While installed, the hub
/// keeps a copy of the handler, so events may still arrive after the object is destroyed, until the main loop
/// has run the removal. Main thread only (destruction: any thread).
template <class HandlerType>
class BasicEventMonitor {
public:
    using Handler = HandlerType;

    BasicEventMonitor(EventTypeMask mask, Handler handler);
    BasicEventMonitor(const BasicEventMonitor&) = delete;
    BasicEventMonitor& operator=(const BasicEventMonitor&) = delete;
    virtual ~BasicEventMonitor();

    /// Installs a monitor for `mask` and keeps its token. A monitor installed by an earlier `start` is
    /// removed first, so it can never be left out of reach of `stop`.
    virtual void start();
    /// Removes the installed monitor, if any, and forgets its token.
    virtual void stop();

    const std::optional<EventMonitorToken>& monitor() const { return m_monitor; }
    void setMonitor(std::optional<EventMonitorToken> monitor) { m_monitor = monitor; }
    EventTypeMask mask() const { return m_mask; }
    const Handler& handler() const { return m_handler; }

private:
    std::optional<EventMonitorToken> m_monitor;
    const EventTypeMask m_mask;
    const Handler m_handler;
};

extern template class BasicEventMonitor<EventMonitorHub::GlobalHandler>;
extern template class BasicEventMonitor<EventMonitorHub::LocalHandler>;

/// Watches the input events that go to other applications (see `EventMonitorHub`).
class GlobalEventMonitor : public BasicEventMonitor<EventMonitorHub::GlobalHandler> {
public:
    using BasicEventMonitor::BasicEventMonitor;
};

/// Watches the input events that go to this application's windows, before they are dispatched. The handler
/// returns the event to dispatch, or none to swallow it (the window then never sees it). A returned event
/// lets the original through: a changed event is what later local monitors see, while the window receives
/// the event as it came.
class LocalEventMonitor : public BasicEventMonitor<EventMonitorHub::LocalHandler> {
public:
    using BasicEventMonitor::BasicEventMonitor;
};

} // namespace forgekit
