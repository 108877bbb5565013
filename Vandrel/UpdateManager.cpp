#include "Vandrel/UpdateManager.h"

namespace vandrel {

UpdateManager& UpdateManager::shared() {
    static UpdateManager* manager = new UpdateManager;
    return *manager;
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
