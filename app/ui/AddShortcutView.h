#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"
#include "app/ui/AddSheet.h"

#include <optional>

namespace dawnbox {

class ShortcutsPicker;

/// The sheet that takes a shortcut of the Shortcuts app: a `ShortcutsPicker` over "Cancel" and "Add". The
/// selection is a binding to the footer's field. Add is disabled while no shortcut is chosen (its tool tip
/// says so): a sheet never closes on a shortcut that cannot be added.
class AddShortcutView : public AddSheet {
    Q_OBJECT
public:
    AddShortcutView(ShortcutsManager& shortcutsManager,
                    forgekit::Binding<std::optional<Shortcut>> selectedShortcut, QWidget* parent);

    ShortcutsPicker* picker() const { return m_picker; }

    /// Clears the selection and dismisses.
    void cancel() { reject(); }
    /// Dismisses, when a shortcut is chosen.
    void add();
    bool canAdd() const { return m_selectedShortcut.get().has_value(); }

protected:
    void clearInputs() override;

private:
    void followChoice();

    forgekit::Binding<std::optional<Shortcut>> m_selectedShortcut;
    ShortcutsPicker* m_picker = nullptr;
};

} // namespace dawnbox
