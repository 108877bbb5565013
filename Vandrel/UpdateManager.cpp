/*
 * Holds the process-wide update state in one lazily made instance; each setter stores its value
 * and then always emits its signal.
 */
#include "Vandrel/UpdateManager.h"

#include "Forgekit/Util/Shared.h"

namespace vandrel {

UpdateManager& UpdateManager::shared() {
    // Created on the first call and kept by the static owner.
    static const forgekit::Shared<UpdateManager> owner(
        [] { return std::shared_ptr<UpdateManager>(new UpdateManager); });
    return owner.get();
}

void UpdateManager::setNewVersion(std::optional<QString> version) {
    m_newVersion = std::move(version);
    emit newVersionChanged();
}

void UpdateManager::setUpdater(Updater* updater) {
    m_updater = updater;
    emit updaterChanged();
}

} // namespace vandrel
