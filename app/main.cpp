#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "platform/Services.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto& identity = forgekit::AppIdentity::main();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setOrganizationDomain(QStringLiteral("quietforge.com"));
    platform::installLinuxServices();

    // The window requests' mailbox exists before the delegate, as the scenes that serve it do.
    dawnbox::WindowManager::shared();
    forgekit::PlatformApplication application(std::make_unique<dawnbox::AppDelegate>());
    return application.run();
}
