/*
 * Gives the shared parts of the workspace types: the log text of an open configuration, a running
 * application's home thread, its termination observation and description, and the monitor's hold
 * count. Termination observation reports the current state on the main thread, then the terminated
 * signal, through one shared state that the returned subscription switches off. The monitor calls
 * wantedChanged on the first hold taken and the last one dropped, guarded by a flag that its
 * destructor clears.
 */
#include "platform/Workspace.h"

#include "Forgekit/Util/Dispatch.h"
#include "platform/InstalledServices.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

// E.g. with activates and hides both true this gives "shown in front, then hidden"; with neither,
// "shown behind".
QString OpenConfiguration::description() const {
    if (hides)
        return activates ? QStringLiteral("shown in front, then hidden") : QStringLiteral("hidden");
    return activates ? QStringLiteral("shown in front") : QStringLiteral("shown behind");
}

RunningApplication::RunningApplication() {
    // Made on a lookup's thread, it would otherwise belong to a thread that soon ends.
    if (const auto* application = QCoreApplication::instance();
        application && QThread::currentThread() != application->thread())
        moveToThread(application->thread());
}

forgekit::Subscription RunningApplication::observeTerminated(std::function<void(bool)> observer) {
    struct State {
        std::function<void(bool)> observer;
        std::atomic<bool> active{true};
        // Main thread only.
        bool sentTrue = false;
        void deliver(bool value) {
            // Once true has been delivered nothing more is sent, so an application that has
            // already ended reports only once, even if the signal fires as well.
            if (!active || sentTrue)
                return;
            sentTrue = value;
            observer(value);
        }
    };
    auto state = std::make_shared<State>();
    state->observer = std::move(observer);
    const auto connection =
        QObject::connect(this, &RunningApplication::terminated, [state] { state->deliver(true); });
    const auto deliverCurrent = [state](RunningApplication& application) {
        application.prepareObservation();
        state->deliver(application.isTerminated());
    };
    if (forgekit::isMainThread()) {
        deliverCurrent(*this);
    } else {
        // Off the main thread, the current state is read there later through a weak reference, so
        // an application destroyed by then is not read.
        forgekit::runOnMainActor([deliverCurrent, weak = weak_from_this()] {
            if (const auto self = weak.lock())
                deliverCurrent(*self);
        });
    }
    // Clearing active stops deliveries that are already queued; disconnecting stops new signals
    // from reaching the observer.
    return forgekit::Subscription([state, connection] {
        state->active = false;
        QObject::disconnect(connection);
    });
}

RunningApplicationsMonitor::~RunningApplicationsMonitor() {
    *m_alive = false;
}

forgekit::Subscription RunningApplicationsMonitor::want() {
    // Only the step from zero holds to one reports true.
    if (m_holds++ == 0)
        wantedChanged(true);
    // The hold captures the shared alive flag, so if it is dropped after the monitor is destroyed,
    // it touches neither the count nor wantedChanged.
    return forgekit::Subscription([this, alive = m_alive] {
        // A hold may outlive the monitor (the workspace ends first at exit).
        if (*alive && --m_holds == 0)
            wantedChanged(false);
    });
}

QString RunningApplication::description() const {
    const auto identifier = bundleIdentifier();
    const QString process = QStringLiteral("(pid %1)").arg(pid());
    // E.g. with an identifier this gives the identifier, a space and "(pid 1234)"; without one,
    // only "(pid 1234)".
    return identifier ? *identifier + QLatin1Char(' ') + process : process;
}

std::shared_ptr<Workspace> Workspace::shared() {
    return installation<Workspace>().get();
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    installation<Workspace>().install(std::move(workspace));
}

} // namespace platform
