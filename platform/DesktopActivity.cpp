#include "platform/DesktopActivity.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Shared.h"
#include "platform/linux/X11DesktopActivity.h"

namespace platform {

namespace {

/// A desktop that reports nothing.
class SilentDesktopActivity : public DesktopActivity {
public:
    bool isAvailable() const override { return false; }
    std::optional<pid_t> frontmostApplicationPid() const override { return std::nullopt; }
};

std::shared_ptr<DesktopActivity>& installed() {
    static std::shared_ptr<DesktopActivity> activity;
    return activity;
}

} // namespace

std::shared_ptr<DesktopActivity> DesktopActivity::shared() {
    auto& activity = installed();
    if (!activity) {
        QString reason;
        if (auto x11 = X11DesktopActivity::open(nullptr, &reason)) {
            activity = std::move(x11);
        } else {
            forgekit::AppLogger::info(
                QStringLiteral("Frontmost application and workspace changes are not observed"), reason);
            activity = std::make_shared<SilentDesktopActivity>();
        }
    }
    return activity;
}

void DesktopActivity::setShared(std::shared_ptr<DesktopActivity> activity) {
    installed() = std::move(activity);
}

namespace {
// Reset with every shared instance: the next use installs the default again.
const forgekit::SharedReset resetShared([] { DesktopActivity::setShared(nullptr); });
} // namespace

} // namespace platform
