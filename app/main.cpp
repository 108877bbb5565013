#include "Forgekit/Util/AppIdentity.h"
#include "platform/Services.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto& identity = forgekit::AppIdentity::main();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setOrganizationDomain(QStringLiteral("quietforge.com"));
    platform::installLinuxServices();
    return 0;
}
