#include "Forgekit/Util/EventMonitor.h"

#include "Forgekit/Util/Dispatch.h"

namespace forgekit {

namespace {

void removeMonitor(std::optional<EventMonitorToken>& monitor) {
    if (!monitor)
        return;
    EventMonitorHub::shared().removeMonitor(*monitor);
    monitor.reset();
}

// The removal carries the token alone: the object being destroyed is gone by the time it runs.
void removeLater(const std::optional<EventMonitorToken>& monitor) {
    if (!monitor)
        return;
    const EventMonitorToken token = *monitor;
    runOnMainActor([token] { EventMonitorHub::shared().removeMonitor(token); });
}

} // namespace

GlobalEventMonitor::GlobalEventMonitor(EventTypeMask mask, Handler handler)
    : m_mask(mask)
    , m_handler(std::move(handler)) {}

GlobalEventMonitor::~GlobalEventMonitor() {
    removeLater(m_monitor);
}

void GlobalEventMonitor::start() {
    removeMonitor(m_monitor);
    m_monitor = EventMonitorHub::shared().addGlobalMonitor(m_mask, m_handler);
}

void GlobalEventMonitor::stop() {
    removeMonitor(m_monitor);
}

LocalEventMonitor::LocalEventMonitor(EventTypeMask mask, Handler handler)
    : m_mask(mask)
    , m_handler(std::move(handler)) {}

LocalEventMonitor::~LocalEventMonitor() {
    removeLater(m_monitor);
}

void LocalEventMonitor::start() {
    removeMonitor(m_monitor);
    m_monitor = EventMonitorHub::shared().addLocalMonitor(m_mask, m_handler);
}

void LocalEventMonitor::stop() {
    removeMonitor(m_monitor);
}

} // namespace forgekit
