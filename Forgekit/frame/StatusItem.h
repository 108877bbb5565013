#pragma once

#include "Forgekit/Util/Observable.h"

#include <QIcon>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

namespace forgekit {

/// The application's item in the desktop's status area (the system tray), as the status-bar controller
/// drives it. Where the desktop has no tray, the item has no button: it keeps its visibility and image for
/// when one appears, and nothing else happens. Main thread.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    /// Whether the desktop shows the item, so that it has a button to click and a place on the screen.
    virtual bool hasButton() const = 0;
    /// Whether the item is meant to show; independent of whether the desktop can show it.
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    /// Shows the image named `imageName` (none removes the image).
    virtual void setImage(const std::optional<QString>& imageName) = 0;
    /// Where the button is on the screen, when the desktop says.
    virtual std::optional<QRect> buttonGeometry() const = 0;
    /// The image the item shows now; null when it shows none (or cannot tell).
    virtual QIcon currentIcon() const { return {}; }

    /// Where to open something from the button: the button's place, or, where the desktop does not say
    /// (most status-notifier hosts), a point at the pointer, since the button was clicked there. None
    /// without a button.
    std::optional<QRect> anchorGeometry() const;

    /// Sent when the button is clicked.
    const Signal<>& clicked() const { return m_clicked; }

    /// A tray icon of the desktop (StatusNotifierItem or XEmbed, as Qt finds them).
    static std::unique_ptr<StatusItem> systemTray();

protected:
    Signal<> m_clicked;
};

} // namespace forgekit
