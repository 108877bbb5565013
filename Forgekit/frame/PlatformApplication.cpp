#include "Forgekit/frame/PlatformApplication.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace forgekit {

namespace {
QPointer<PlatformApplication> sharedApplication;
} // namespace

PlatformApplication::PlatformApplication(std::unique_ptr<ForgekitAppDelegate> delegate)
    : m_delegate(std::move(delegate))
    , m_exit([](int status) { QCoreApplication::exit(status); }) {
    sharedApplication = this;
    // The kit's look: its palette follows the appearance service, and buttons draw no focus ring.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        installTheme();
    if (auto* app = qGuiApp) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const QString identifier = AppIdentity::main().bundleIdentifier;
        if (!identifier.isEmpty())
            QGuiApplication::setDesktopFileName(identifier);
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &PlatformApplication::handleApplicationStateChange);
    }
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

PlatformApplication::~PlatformApplication() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

PlatformApplication* PlatformApplication::shared() {
    return sharedApplication.data();
}

void PlatformApplication::start() {
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, &PlatformApplication::finishLaunching);
}

int PlatformApplication::run() {
    start();
    return QCoreApplication::exec();
}

void PlatformApplication::finishLaunching() {
    m_delegate->applicationDidFinishLaunching();
    m_launched = true;
    // An activation that came before the end of the launch is delivered after it.
    if (m_active)
        m_delegate->applicationDidBecomeActive();
}

void PlatformApplication::handleApplicationStateChange(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    if (!m_launched)
        return;
    if (active)
        m_delegate->applicationDidBecomeActive();
    else
        m_delegate->applicationDidResignActive();
}

void PlatformApplication::terminate() {
    if (m_askingToTerminate)
        return;
    m_askingToTerminate = true;
    const TerminateReply reply = m_delegate->applicationShouldTerminate();
    m_askingToTerminate = false;
    if (reply == TerminateReply::terminateCancel)
        return;
    m_delegate->applicationWillTerminate();
    // Whatever the exit leaves undone, the settings written until now (the answer of a quit dialog, say)
    // are in their file.
    SettingsStore::flushAll();
    m_exit(0);
}

void PlatformApplication::setActivationPolicy(ActivationPolicy policy) {
    m_policy = policy;
    emit activationPolicyChanged(policy);
}

bool PlatformApplication::eventFilter(QObject* watched, QEvent* event) {
    // Qt's quit request (QCoreApplication::quit, the crash handlers' SIGINT, the session) goes through the
    // delegate like any other.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        terminate();
        return true;
    }
    return false;
}

} // namespace forgekit
