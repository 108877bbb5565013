/*
 * Builds a three-by-three grid of picker buttons from a fixed table of screen positions. Every
 * button styles itself from the same placement binding and its own position. A click writes that
 * position and refreshes all nine buttons, so the cell chosen before redraws as unchosen even when
 * the binding does not notify. Buttons are stored by the position's integer value, so button()
 * reaches them without the grid.
 */
#include "Forgekit/ui/ScreenPlacementView.h"

#include "Forgekit/ui/PickerButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace forgekit {

namespace {

// Rows run from top to bottom and columns from left to right. cornerAt and the constructor both
// read this table.
constexpr ScreenCorner grid[3][3] = {
    {ScreenCorner::topLeft, ScreenCorner::top, ScreenCorner::topRight},
    {ScreenCorner::left, ScreenCorner::center, ScreenCorner::right},
    {ScreenCorner::bottomLeft, ScreenCorner::bottom, ScreenCorner::bottomRight},
};

// Each row's cells are aligned to the top, middle or bottom of their row, in grid order.
constexpr Qt::Alignment rowAlignment[3] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
// Room around the cells for the shadow of the chosen one, which a parent would otherwise cut off.
constexpr int shadowRoom = 6;

// Untranslated keys for object names, such as "screenPlacement.topLeft". Unlike readableName, they
// stay the same in every language.
QString cornerKey(ScreenCorner corner) {
    switch (corner) {
    case ScreenCorner::bottomLeft:
        return QStringLiteral("bottomLeft");
    case ScreenCorner::bottomRight:
        return QStringLiteral("bottomRight");
    case ScreenCorner::topLeft:
        return QStringLiteral("topLeft");
    case ScreenCorner::topRight:
        return QStringLiteral("topRight");
    case ScreenCorner::top:
        return QStringLiteral("top");
    case ScreenCorner::bottom:
        return QStringLiteral("bottom");
    case ScreenCorner::left:
        return QStringLiteral("left");
    case ScreenCorner::right:
        return QStringLiteral("right");
    case ScreenCorner::center:
        return QStringLiteral("center");
    }
    return {};
}

} // namespace

ScreenCorner ScreenPlacementView::cornerAt(int row, int column) {
    // Out-of-range indices clamp to the nearest edge: cornerAt(5, -1) reads grid[2][0], which is
    // bottomLeft.
    return grid[std::clamp(row, 0, 2)][std::clamp(column, 0, 2)];
}

QString ScreenPlacementView::readableName(ScreenCorner corner) {
    switch (corner) {
    case ScreenCorner::bottomLeft:
        return tr("Bottom left");
    case ScreenCorner::bottomRight:
        return tr("Bottom right");
    case ScreenCorner::topLeft:
        return tr("Top left");
    case ScreenCorner::topRight:
        return tr("Top right");
    case ScreenCorner::top:
        return tr("Top");
    case ScreenCorner::bottom:
        return tr("Bottom");
    case ScreenCorner::left:
        return tr("Left");
    case ScreenCorner::right:
        return tr("Right");
    case ScreenCorner::center:
        return tr("Centre");
    }
    return {};
}

ScreenPlacementView::ScreenPlacementView(Binding<std::optional<ScreenCorner>> screenPlacement,
                                         QWidget* parent)
    : QWidget(parent)
    , m_screenPlacement(std::move(screenPlacement)) {
    setObjectName(QStringLiteral("screenPlacement"));
    setAccessibleName(tr("Screen placement"));
    auto* rows = new QVBoxLayout(this);
    // The margin of shadowRoom on every side keeps the chosen cell's shadow inside this widget.
    rows->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
    rows->setSpacing(spacing);
    for (int row = 0; row < 3; ++row) {
        auto* cells = new QHBoxLayout;
        cells->setSpacing(spacing);
        for (int column = 0; column < 3; ++column) {
            const ScreenCorner corner = grid[row][column];
            PickerColors colors;
            colors.horizontalPadding = 8;
            colors.verticalPadding = 4;
            // A blank label of spaces, padded 8 by 4, gives each cell its small size. The style
            // compares the shared binding with this cell's corner.
            auto* button = new StyledButton(tr("   "), PickerButtonStyle<std::optional<ScreenCorner>>(
                                                           {colors, m_screenPlacement, corner}));
            button->setObjectName(QStringLiteral("screenPlacement.") + cornerKey(corner));
            button->setAccessibleName(readableName(corner));
            connect(button, &QAbstractButton::clicked, this, [this, corner] {
                // Choosing the position that is already chosen sets it again. refresh follows
                // because the binding may not notify.
                m_screenPlacement.set(corner);
                refresh();
            });
            cells->addWidget(button, 0, rowAlignment[row]);
            // The button is stored by the corner's integer value, not by its grid position.
            m_buttons[static_cast<std::size_t>(corner)] = button;
        }
        // The trailing stretch keeps the three cells packed at the leading edge of the row.
        cells->addStretch();
        rows->addLayout(cells);
    }
}

StyledButton* ScreenPlacementView::button(ScreenCorner corner) const {
    return m_buttons[static_cast<std::size_t>(corner)];
}

void ScreenPlacementView::refresh() {
    // The constructor filled all nine entries, so every button here is set.
    for (StyledButton* button : m_buttons)
        button->refresh();
}

} // namespace forgekit
