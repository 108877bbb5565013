#include "platform/Workspace.h"

#include "platform/linux/LinuxWorkspace.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Workspace> sharedWorkspace;
} // namespace

QString OpenConfiguration::description() const {
    return QStringLiteral("activates: %1, hides: %2")
        .arg(activates ? QStringLiteral("true") : QStringLiteral("false"),
             hides ? QStringLiteral("true") : QStringLiteral("false"));
}

QString RunningApplication::description() const {
    const auto identifier = bundleIdentifier();
    const QString process = QStringLiteral("(pid %1)").arg(pid());
    return identifier ? *identifier + QLatin1Char(' ') + process : process;
}

std::shared_ptr<Workspace> Workspace::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedWorkspace)
        sharedWorkspace = std::make_shared<LinuxWorkspace>();
    return sharedWorkspace;
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(sharedMutex);
    sharedWorkspace = std::move(workspace);
}

} // namespace platform
