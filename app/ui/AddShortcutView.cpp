#include "app/ui/AddShortcutView.h"

#include "app/ui/ShortcutsPicker.h"

#include <QBoxLayout>

namespace dawnbox {

AddShortcutView::AddShortcutView(ShortcutsManager& shortcutsManager,
                                 forgekit::Binding<std::optional<Shortcut>> selectedShortcut, QWidget* parent)
    : AddSheet(QStringLiteral("addShortcut"), tr("Add"), parent)
    , m_selectedShortcut(std::move(selectedShortcut)) {
    setWindowTitle(tr("Add Shortcut"));
    // The picker's choice goes to the footer's field, and tells whether there is something to add.
    const forgekit::Binding<std::optional<Shortcut>> choice([this] { return m_selectedShortcut.get(); },
                                                            [this](const std::optional<Shortcut>& chosen) {
                                                                m_selectedShortcut.set(chosen);
                                                                followChoice();
                                                            });
    m_picker = new ShortcutsPicker(shortcutsManager, choice, this);
    inputs()->addWidget(m_picker);
    followChoice();
}

void AddShortcutView::add() {
    if (canAdd())
        accept();
}

void AddShortcutView::followChoice() {
    // Without a shortcut there is nothing to add: the sheet stays up and says what it waits for.
    waitFor(canAdd() ? QString() : tr("Choose a shortcut to add it"));
}

void AddShortcutView::clearInputs() {
    m_selectedShortcut.set(std::nullopt);
}

} // namespace dawnbox
