#include "app/ui/AddShortcutView.h"

#include "app/ui/ShortcutsPicker.h"

#include <QBoxLayout>

namespace dawnbox {

AddShortcutView::AddShortcutView(ShortcutsManager& shortcutsManager,
                                 forgekit::Binding<std::optional<Shortcut>> selectedShortcut, QWidget* parent)
    : AddSheet(QStringLiteral("addShortcut"), tr("Add"), parent)
    , m_selectedShortcut(std::move(selectedShortcut)) {
    setWindowTitle(tr("Add Shortcut"));
    m_picker = new ShortcutsPicker(shortcutsManager, m_selectedShortcut, this);
    inputs()->addWidget(m_picker);
}

void AddShortcutView::clearInputs() {
    m_selectedShortcut.set(std::nullopt);
}

} // namespace dawnbox
