#pragma once

// What the benchmarks of the engine over a folder of scripts share.

#include "BenchSupport.h"
#include "app/engine/StartupManager.h"
#include "platform/linux/LinuxServices.h"

#include <QByteArray>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace bench {

// The number of items the command line asks for, else `fallback`. Also has Qt draw offscreen unless the
// caller's environment chose a platform.
inline int itemCountArgument(int argc, char** argv, int fallback) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// After the application is made: the Linux services, and a log that says nothing.
inline void installQuietServices() {
    forgekit::AppLogger::setSink(std::make_shared<QuietSink>());
    platform::installLinuxServices();
}

// Ends the processes that the items run, and waits for them (at most 5 seconds each).
inline void endProcesses(const dawnbox::StartupManager::ItemList& items) {
    for (const auto& item : items) {
        if (const auto& process = item->process())
            process->sendSignal(SIGKILL);
    }
    for (const auto& item : items) {
        if (const auto& process = item->process())
            process->waitUntilExit(5);
    }
}

} // namespace bench
