#include "Forgekit/Util/AppIdentity.h"
#include "app/ui/DawnboxApp.h"
#include "platform/Services.h"

#include <QApplication>
#include <QWidget>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto& identity = forgekit::AppIdentity::main();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setOrganizationDomain(QStringLiteral("quietforge.com"));
    platform::installLinuxServices();

    // The settings window's content.
    const dawnbox::DawnboxApp::SettingsContent settingsContent = []() -> QWidget* {
        return new QWidget;
    };

    int status = 0;
    {
        // The window requests' mailbox, the delegate and the main window, in this order; then the launch.
        dawnbox::DawnboxApp program(settingsContent);
        status = program.run();
    }
    // The delegate has cleaned up and is gone. Background lookups, watches and timers may still run: ending
    // here without the destructors of the rest spares them a world torn down under them, and a crash on the
    // way out, which the crash handlers would answer by starting the program again.
    ::_exit(status);
}
