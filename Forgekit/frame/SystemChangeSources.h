#pragma once

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Util/Observable.h"
#include "platform/DesktopActivity.h"

#include <memory>

namespace forgekit {

/// The appearance the application shows, and word that the desktop's theme may have changed.
class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;
    virtual Appearance currentAppearance() const = 0;
    /// Sent on the main thread each time the theme may have changed; one change may be sent several times.
    const Signal<>& themeChanged() const { return m_themeChanged; }

    /// The UI kit's appearance service: the application's appearance as the kit draws it, and each change
    /// of it between light and dark.
    static std::shared_ptr<AppearanceSource> system();

protected:
    Signal<> m_themeChanged;
};

/// Word that the screens changed: one added or removed, another primary screen, a screen's geometry.
class ScreenChangeSource {
public:
    virtual ~ScreenChangeSource() = default;
    /// Sent on the main thread once per change.
    const Signal<>& screenParametersChanged() const { return m_changed; }

    /// The screens as Qt reports them.
    static std::shared_ptr<ScreenChangeSource> qtScreens();

protected:
    Signal<> m_changed;
};

/// What the application delegate base observes.
struct SystemChangeSources {
    std::shared_ptr<AppearanceSource> appearance;
    std::shared_ptr<ScreenChangeSource> screens;
    std::shared_ptr<platform::DesktopActivity> desktop;

    /// The real ones (main thread).
    static SystemChangeSources system();
};

} // namespace forgekit
