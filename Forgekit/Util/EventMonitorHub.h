#pragma once

#include "Forgekit/Util/EventSource.h"
#include "Forgekit/Util/InputEvent.h"
#include "Forgekit/Util/Observable.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace forgekit {

/// The token of an installed monitor.
struct EventMonitorToken {
    std::uint64_t id = 0;
    bool operator==(const EventMonitorToken&) const = default;
};

/// Installs and removes the program's input-event monitors. It is the one way input events reach the
/// program's own code:
/// - Global monitors see the events of the whole session (from the `EventSource`) while this application is
///   not the active one.
/// - Local monitors see the events that Qt delivers to this application's windows, before the windows do,
///   and may swallow them. Qt reports no modifier changes, so local monitors get flags-changed events from
///   the `EventSource` while this application is active (or, without one, from the application's own modifier
///   key events).
/// So each event reaches either the global or the local monitors, never both.
///
/// The session's individual keys are listened to only while someone needs them: a global monitor for key
/// down or up, or a holder of `requireIndividualKeys` (such as a hotkey that depends on the side of a
/// modifier). Otherwise the source reports modifier changes alone, and no key the user types reaches the
/// program. Main thread only.
class EventMonitorHub : private QObject {
public:
    using GlobalHandler = std::function<void(const InputEvent&)>;
    using LocalHandler = std::function<std::optional<InputEvent>(const InputEvent&)>;

    EventMonitorHub();
    ~EventMonitorHub() override;

    static EventMonitorHub& shared();

    EventMonitorToken addGlobalMonitor(EventTypeMask mask, GlobalHandler handler);
    EventMonitorToken addLocalMonitor(EventTypeMask mask, LocalHandler handler);
    /// Removes an installed monitor; an unknown token is ignored.
    void removeMonitor(EventMonitorToken token);
    bool isInstalled(EventMonitorToken token) const;

    /// While the subscription lives, the source reports every key press and release of the session, so that
    /// flags-changed events tell the sides of a family apart in every case (also a second key of a family
    /// already held).
    [[nodiscard]] Subscription requireIndividualKeys();
    bool individualKeysRequired() const { return m_individualKeyDemands > 0; }

    /// The keyboard's modifier flags now (without an event source, only the family bits Qt knows).
    ModifierFlags currentModifierFlags();

    /// Replaces the event source (tests); null goes back to the system's, opened on first need.
    void setSource(std::shared_ptr<EventSource> source);
    /// Replaces the test of whether this application is active (tests); null goes back to Qt's state.
    void setApplicationActiveProbe(std::function<bool()> probe);

private:
    struct Global {
        EventTypeMask mask;
        std::shared_ptr<GlobalHandler> handler;
    };
    struct Local {
        EventTypeMask mask;
        std::shared_ptr<LocalHandler> handler;
    };

    EventSource& source();
    bool isApplicationActive() const;
    void updateListening();
    void deliverFromSource(const InputEvent& event);
    /// Runs the local monitors in order, each on the previous one's result; false when one swallowed it.
    bool runLocalMonitors(const InputEvent& event);
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::optional<InputEvent> translate(QEvent* event);

    std::shared_ptr<EventSource> m_source;
    bool m_reportedUnavailable = false;
    std::function<bool()> m_activeProbe;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Global> m_globals;
    std::map<std::uint64_t, Local> m_locals;
    bool m_filterInstalled = false;
    int m_individualKeyDemands = 0;
    // Modifier keys held in this application's windows, for when there is no event source.
    std::set<ModifierKey> m_heldQtModifiers;
};

} // namespace forgekit
