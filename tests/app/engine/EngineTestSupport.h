#pragma once

#include "app/engine/StartupManager.h"
#include "platform/Workspace.h"

#include <memory>

namespace enginetests {

/// Empties the lists of the application's one manager, which lives across tests. Call it when a test uses
/// `StartupManager::shared()`, directly or through an item that reaches it, before and after the test.
inline void resetSharedManager() {
    auto& manager = dawnbox::StartupManager::shared();
    manager.setFilteredStartupItems(std::nullopt);
    manager.setStartupItems({});
    manager.setRecentlyDeletedStartupItems({});
}

/// Installs `workspace` for the life of the guard, then the real one again.
class WorkspaceGuard {
public:
    explicit WorkspaceGuard(std::shared_ptr<platform::Workspace> workspace) {
        platform::Workspace::setShared(std::move(workspace));
    }
    ~WorkspaceGuard() { platform::Workspace::setShared(nullptr); }
    WorkspaceGuard(const WorkspaceGuard&) = delete;
    WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;
};

} // namespace enginetests
