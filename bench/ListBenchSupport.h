#pragma once

// What the benchmarks of the main window's item list over a folder of scripts share: the program's services
// with a log that says nothing, instant animations and no favicon fetches, and a private item folder.

#include "BenchSupport.h"
#include "Forgekit/ui/Animator.h"
#include "app/engine/Favicons.h"
#include "app/engine/Settings.h"
#include "platform/linux/LinuxServices.h"

#include <QUrl>
#include <memory>

namespace bench {

// After the application is made: the Linux services, a quiet log, no animations and no network.
inline void installQuietListServices() {
    forgekit::AppLogger::setSink(std::make_shared<QuietSink>());
    platform::installLinuxServices();
    forgekit::Animations::setInstant(true);
    dawnbox::setFaviconNetworkEnabled(false);
}

// Fills `home`'s item folder with `count` sleeping scripts and makes it the engine's item folder; false when
// it cannot.
inline bool useFolderOfScripts(const PrivateHome& home, int count) {
    if (!home.isValid() || !writeSleepingScripts(home.itemFolder(), count))
        return false;
    dawnbox::keys::dawnboxPath().write(QUrl::fromLocalFile(home.itemFolder()));
    return true;
}

} // namespace bench
