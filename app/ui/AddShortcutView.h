#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"
#include "app/ui/AddSheet.h"

#include <optional>

namespace dawnbox {

class ShortcutsPicker;

/// The sheet that takes a shortcut of the Shortcuts app: a `ShortcutsPicker` over "Cancel" and "Add". The
/// selection is a binding to the footer's field.
class AddShortcutView : public AddSheet {
    Q_OBJECT
public:
    AddShortcutView(ShortcutsManager& shortcutsManager,
                    forgekit::Binding<std::optional<Shortcut>> selectedShortcut, QWidget* parent);

    ShortcutsPicker* picker() const { return m_picker; }

    /// Clears the selection and dismisses.
    void cancel() { reject(); }
    /// Dismisses.
    void add() { accept(); }

protected:
    void clearInputs() override;

private:
    forgekit::Binding<std::optional<Shortcut>> m_selectedShortcut;
    ShortcutsPicker* m_picker = nullptr;
};

} // namespace dawnbox
