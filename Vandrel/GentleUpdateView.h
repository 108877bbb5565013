#pragma once

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/FlatButton.h"
#include "Vandrel/Updater.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

namespace forgekit {
class StyledButton;
}

namespace vandrel {

class UpdateManager;

/// The kit's orange: what an update that the application announces is shown in.
const forgekit::Color& systemOrange();

/// What the gentle update button shows in one state.
struct GentleUpdateLook {
    QString title;
    forgekit::FlatButton style;
    /// The label's font size and weight (semibold) in logical pixels.
    qreal fontSize = 11;
    /// Whether the button shrinks, keeping its proportions, to fit less room than it asks for; otherwise it
    /// keeps its size.
    bool shrinksToFit = false;
};

/// The look while the update framework leaves `newVersion` to the application to announce, or while there
/// is none.
GentleUpdateLook gentleUpdateLook(const std::optional<QString>& newVersion);

/// The scale that fits `natural` into `available` with its proportions kept: never above 1, never below
/// `GentleUpdateView::smallestScale`.
qreal fitScale(const QSizeF& natural, const QSizeF& available);

/// A single button: "Check for updates", or "v<version> available" in orange while the update framework has
/// left an update to the application to announce (`UpdateManager::newVersion`). Either one starts the
/// updater's user-initiated check. It follows `UpdateManager::shared()` and the updater as they change.
class GentleUpdateView : public QWidget {
    Q_OBJECT
public:
    /// The smallest scale the announcing button shrinks to.
    static constexpr qreal smallestScale = 0.1;

    explicit GentleUpdateView(Updater* updater, QWidget* parent = nullptr);

    UpdateManager& um() const { return *m_um; }
    Updater* updater() const { return m_updater.data(); }
    forgekit::StyledButton* button() const { return m_button; }
    /// The room kept on each side of the button for its growth while hovered or pressed; the button's edges
    /// lie this far inside the view's.
    QSize hoverRoom() const { return m_room; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitButton();
    /// Gives the button the look with its font at `fontPixels`, paddings and corners scaled alike.
    void applyLook(int fontPixels);

    UpdateManager* m_um;
    QPointer<Updater> m_updater;
    forgekit::StyledButton* m_button;
    GentleUpdateLook m_look;
    /// The button's size at full scale, and the room kept around it for its hover growth.
    QSize m_natural;
    QSize m_room;
    int m_appliedFontPixels = 0;
};

} // namespace vandrel
