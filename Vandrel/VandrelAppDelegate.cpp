/*
 * Implements the update side of the application delegate. It makes one updater controller on first
 * request and starts it, with this object as both of the controller's delegates. When the user is
 * not in immediate focus, a scheduled update is announced through `UpdateManager::shared()`, and
 * the announcement is cleared when the session ends.
 */
#include "Vandrel/VandrelAppDelegate.h"

#include "Vandrel/UpdateManager.h"

namespace vandrel {

VandrelAppDelegate::VandrelAppDelegate(Services services, QObject* parent)
    : ForgekitAppDelegate(std::move(services), parent) {}

VandrelAppDelegate::~VandrelAppDelegate() = default;

UpdaterController* VandrelAppDelegate::updateController() {
    if (!m_updateController) {
        // The controller is built with `false` and started on the next line, so its constructor
        // never starts it. Passing `this` twice makes this object both the user driver delegate
        // and the updater delegate.
        m_updateController = std::make_unique<UpdaterController>(false, this, this);
        m_updateController->startUpdater();
    }
    return m_updateController.get();
}

void VandrelAppDelegate::setUpdateController(std::unique_ptr<UpdaterController> controller) {
    m_updateController = std::move(controller);
}

bool VandrelAppDelegate::supportsGentleScheduledUpdateReminders() {
    return true;
}

bool VandrelAppDelegate::shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) {
    // The updater asks this only for scheduled checks. It then passes the answer on to
    // `willHandleShowingUpdate`, so an unfocused application gets `false` there.
    return immediateFocus;
}

void VandrelAppDelegate::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                                 const UserUpdateState&) {
    // Only an update the updater leaves to the application sets the announced version.
    // `Updater::reportOutcome` always passes `true` for a check the user asked for.
    if (!handleShowingUpdate)
        UpdateManager::shared().setNewVersion(item.displayVersionString);
}

void VandrelAppDelegate::willFinishUpdateSession() {
    // Clears the announcement so no stale version outlives its session.
    UpdateManager::shared().setNewVersion(std::nullopt);
}

VandrelAppDelegate* sharedVandrelAppDelegate() {
    return qobject_cast<VandrelAppDelegate*>(forgekit::ForgekitAppDelegate::sharedAppDelegate());
}

void triggerUpdateCheck() {
    if (auto* delegate = sharedVandrelAppDelegate())
        delegate->updateController()->checkForUpdates(nullptr);
}

} // namespace vandrel
