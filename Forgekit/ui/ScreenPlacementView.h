#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "Forgekit/Util/ScreenCorner.h"

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

namespace forgekit {

class StyledButton;

/// A three-by-three grid of small blank picker buttons, one per screen position, for choosing where the
/// frame's floating windows stand: top left, top, top right; left, centre, right; bottom left, bottom, bottom
/// right. A click chooses the cell's position (also when it is chosen already); nothing clears the choice.
/// The caller owns the position: the grid follows a position whose binding notifies; after changing one
/// that does not, call `refresh`.
class ScreenPlacementView : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 10;

    explicit ScreenPlacementView(Binding<std::optional<ScreenCorner>> screenPlacement,
                                 QWidget* parent = nullptr);

    /// The position of the cell in `row` and `column` (both 0 to 2, from the top left).
    static ScreenCorner cornerAt(int row, int column);
    /// The position's name as people read it ("Top left").
    static QString readableName(ScreenCorner corner);

    StyledButton* button(ScreenCorner corner) const;
    /// Redraws the cells after the position changed elsewhere.
    void refresh();

private:
    Binding<std::optional<ScreenCorner>> m_screenPlacement;
    std::array<StyledButton*, 9> m_buttons{};
};

} // namespace forgekit
