#include "Forgekit/Util/EventMonitor.h"

#include "Forgekit/Util/Dispatch.h"

#include <type_traits>

namespace forgekit {

namespace {

void removeMonitor(std::optional<EventMonitorToken>& monitor) {
    if (!monitor)
        return;
    EventMonitorHub::shared().removeMonitor(*monitor);
    monitor.reset();
}

} // namespace

template <class HandlerType>
BasicEventMonitor<HandlerType>::BasicEventMonitor(EventTypeMask mask, Handler handler)
    : m_mask(mask)
    , m_handler(std::move(handler)) {}

template <class HandlerType>
BasicEventMonitor<HandlerType>::~BasicEventMonitor() {
    if (!m_monitor)
        return;
    // The removal carries the token alone: the object being destroyed is gone by the time it runs.
    const EventMonitorToken token = *m_monitor;
    runOnMainActor([token] { EventMonitorHub::shared().removeMonitor(token); });
}

template <class HandlerType>
void BasicEventMonitor<HandlerType>::start() {
    removeMonitor(m_monitor);
    if constexpr (std::is_same_v<HandlerType, EventMonitorHub::GlobalHandler>)
        m_monitor = EventMonitorHub::shared().addGlobalMonitor(m_mask, m_handler);
    else
        m_monitor = EventMonitorHub::shared().addLocalMonitor(m_mask, m_handler);
}

template <class HandlerType>
void BasicEventMonitor<HandlerType>::stop() {
    removeMonitor(m_monitor);
}

template class BasicEventMonitor<EventMonitorHub::GlobalHandler>;
template class BasicEventMonitor<EventMonitorHub::LocalHandler>;

} // namespace forgekit
