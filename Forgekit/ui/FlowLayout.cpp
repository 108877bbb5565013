/*
 * Lays out items in wrapping rows. One pass, arrange, walks the items at their size hints and
 * breaks to a new row when the next one does not fit. It either only measures the height or also
 * places each item. heightForWidth runs it without placing and setGeometry runs it with placing,
 * so the height reported and the rows placed agree. Empty items are skipped in every measure. The
 * layout deletes the items it still holds when destroyed, and takeAt removes an item from its list
 * and returns it.
 */
#include "Forgekit/ui/FlowLayout.h"

#include <algorithm>

namespace forgekit {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing) {
    // Margins start at zero, so arrange and the size methods count only margins a caller sets
    // later.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // Each row may hold a single item, so the minimum is the widest and the tallest minimum among
    // the non-empty items, plus the margins.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // On one line: the width it would like.
    int width = 0;
    int height = 0;
    bool first = true;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between items: three hints 40 wide with spacing 8 give 40 + 48 + 48 =
        // 136.
        width += hint.width() + (first ? 0 : m_horizontalSpacing);
        height = std::max(height, hint.height());
        first = false;
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool lineEmpty = true;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // A row wraps only once it holds an item, so an item wider than the area still gets a row
        // of its own. area.right() + 1 is the first x past the area. Example: area x 0, width 100,
        // spacing 8, hints 60 and 40; the second starts at 68, 68 + 40 = 108 > 100, so it moves to
        // the next row.
        if (!lineEmpty && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_verticalSpacing;
            lineHeight = 0;
            lineEmpty = true;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_horizontalSpacing;
        lineHeight = std::max(lineHeight, hint.height());
        lineEmpty = false;
    }
    // Bottom of the last row relative to rect's top, plus the bottom margin; the top margin is
    // already in y. With no non-empty items this is the top plus the bottom margin.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace forgekit
