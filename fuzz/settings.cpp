// The settings file, as a hand edit, another version of the program or a damaged disk leaves it.

#include "app/engine/Settings.h"
#include "Forgekit/Util/SettingsStore.h"
#include "FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ensureApplication();
    // One path serves every run; each input overwrites the file.
    static const forgekit::FilePath file = fuzzsupport::privateFolder() / "config" / "settings.json";
    fuzzsupport::writeFile(file, fuzzsupport::bytes(data, size));
    // A new store is made for each input and installed as the standard one, so the key reads below
    // go through it.
    auto store = std::make_shared<forgekit::SettingsStore>(QString::fromStdString(file.native()));
    forgekit::SettingsStore::setStandard(store);
    using namespace dawnbox::keys;
    editorApp().read();
    labelStyle().read();
    dawnboxPath().read();
    onCleanup().read();
    // The two delays go through launchDelay rather than read, so that function also sees whatever
    // the file holds.
    dawnbox::keys::launchDelay(startupDelay());
    dawnbox::keys::launchDelay(delayBetweenItems());
    firstWindowCloseNoticeShown().read();
    loadAgent().read();
    stopAskingOnQuit().read();
    quitDirectly().read();
    showWindowAtStartup().read();
    hideAppOnLaunch().read();
    keepAlive().read();
    keepAliveMode().read();
    store->dictionaryRepresentation();
    // The standard store is cleared before the next input replaces the file.
    forgekit::SettingsStore::setStandard(nullptr);
    return 0;
}
