/*
 * A combo box that can ask for a fixed size and is filled with titles plus a trailing default item
 * no user can pick; each item's data is its identifier.
 */
#include "Forgekit/ui/PopUpButton.h"

#include <QListView>
#include <QStandardItemModel>
#include <cmath>

namespace forgekit {

SizedPopUpButton::SizedPopUpButton(QWidget* parent)
    : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

QSize SizedPopUpButton::sizeHint() const {
    // Both sizes are needed, each rounded: 120.4 × 22.5 asks for 120 × 23.
    if (m_width && m_height)
        return QSize(static_cast<int>(std::lround(*m_width)), static_cast<int>(std::lround(*m_height)));
    return QComboBox::sizeHint();
}

void SizedPopUpButton::setItems(const QStringList& titles, const QString& defaultTitle) {
    // Blocks this box's signals so clearing and refilling emit no index changes.
    const QSignalBlocker quiet(this);
    clear();
    for (const QString& title : titles)
        addItem(title, title);
    addItem(defaultTitle, QString::fromLatin1(defaultMenuItemIdentifier));
    const int stand = count() - 1;
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setRowHidden(stand, true);
    // Hidden from the keyboard and the wheel too, which skip only items that cannot be chosen.
    if (auto* items = qobject_cast<QStandardItemModel*>(model())) {
        if (QStandardItem* item = items->item(stand))
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
}

QString SizedPopUpButton::identifier(int index) const {
    // An index without an item yields an empty string.
    return itemData(index).toString();
}

} // namespace forgekit
