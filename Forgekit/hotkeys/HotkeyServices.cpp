/*
 * Chooses the hotkey services for the session: the X11 service when a display opens, otherwise a
 * default xkb layout, a registrar that registers nothing, and modifiers from the event monitor.
 */
#include "Forgekit/hotkeys/HotkeyServices.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Previews.h"
#include "Forgekit/hotkeys/X11HotkeyService.h"
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"

namespace forgekit {

HotkeyServices HotkeyServices::system(const char* displayName) {
    HotkeyServices services;
    services.runningForPreviews = isRunningForPreviews();
    const auto x11 = X11HotkeyService::open(displayName);
    if (x11) {
        // The same X11 service object is used as both the registrar and the modifier source.
        services.layout = (*x11)->layout();
        services.registrar = *x11;
        services.modifiers = *x11;
        return services;
    }
    AppLogger::info(QStringLiteral("System-wide hotkeys are not available, none will be registered:"),
                    x11.failure());
    services.layout = XkbKeyboardLayout::compiledOnFirstUse(XkbNames{});
    services.registrar = std::make_shared<NullHotkeyRegistrar>();
    services.modifiers = std::make_shared<EventMonitorModifierSource>();
    return services;
}

} // namespace forgekit
