#pragma once

#include "Forgekit/frame/ForgekitAppDelegate.h"
#include "Vandrel/Updater.h"

#include <memory>

namespace vandrel {

/// The application delegate of programs that use the update library: it owns the updater controller and
/// answers how updates are announced. A scheduled update is shown by the updater only while the application
/// is in immediate focus; otherwise `UpdateManager::shared().newVersion` carries it until the update session
/// ends.
class VandrelAppDelegate : public forgekit::ForgekitAppDelegate,
                           public UserDriverDelegate,
                           public UpdaterDelegate {
    Q_OBJECT
public:
    explicit VandrelAppDelegate(Services services = Services::system(), QObject* parent = nullptr);
    ~VandrelAppDelegate() override;

    /// The controller, made on first read with this delegate as both of its delegates, then started once.
    UpdaterController* updateController();
    /// Replaces the controller.
    void setUpdateController(std::unique_ptr<UpdaterController> controller);

    bool supportsGentleScheduledUpdateReminders() override;
    bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                 const UserUpdateState& state) override;
    void willFinishUpdateSession() override;

private:
    std::unique_ptr<UpdaterController> m_updateController;
};

/// The running application delegate when it is a `VandrelAppDelegate`; null otherwise.
VandrelAppDelegate* sharedVandrelAppDelegate();

/// Starts the user's check for updates through the running delegate's controller (made and started first if
/// needed); does nothing when the running delegate is no `VandrelAppDelegate`.
void triggerUpdateCheck();

} // namespace vandrel
