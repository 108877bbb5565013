#include "Forgekit/Util/AppIdentity.h"

#include "BuildInfo.h"

#include <mutex>

namespace forgekit {

namespace {
std::mutex identityMutex;

AppIdentity& storedIdentity() {
    static AppIdentity identity = AppIdentity::fromBuild();
    return identity;
}
} // namespace

AppIdentity AppIdentity::fromBuild() {
    return {QStringLiteral(DAWNBOX_BUNDLE_IDENTIFIER), QStringLiteral(DAWNBOX_NAME),
            QStringLiteral(DAWNBOX_VERSION)};
}

const AppIdentity& AppIdentity::main() {
    std::lock_guard lock(identityMutex);
    return storedIdentity();
}

void AppIdentity::setMain(const AppIdentity& identity) {
    std::lock_guard lock(identityMutex);
    storedIdentity() = identity;
}

} // namespace forgekit
