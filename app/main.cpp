#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "platform/Services.h"

#include <QApplication>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto& identity = forgekit::AppIdentity::main();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setOrganizationDomain(QStringLiteral("quietforge.com"));
    platform::installLinuxServices();

    // The window requests' mailbox exists before the delegate, as the scenes that serve it do.
    dawnbox::WindowManager::shared();
    int status = 0;
    {
        forgekit::PlatformApplication application(std::make_unique<dawnbox::AppDelegate>());
        status = application.run();
    }
    // The delegate has cleaned up and is gone. Background lookups, watches and timers may still run: ending
    // here without the destructors of the rest spares them a world torn down under them, and a crash on the
    // way out, which the crash handlers would answer by starting the program again.
    ::_exit(status);
}
