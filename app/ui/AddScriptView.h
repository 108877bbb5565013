#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "app/engine/ScriptRunner.h"
#include "app/ui/AddSheet.h"

#include <QString>
#include <optional>

class QComboBox;
class QLineEdit;

namespace dawnbox {

/// The text of a runner's line in the "Script runner" picker: its display name and, in parentheses, its
/// interpreter's path ("Bash (/bin/sh)").
QString scriptRunnerTitle(ScriptRunner runner);

/// The sheet that takes a new script's name and interpreter: the field "Name" and the picker "Script runner"
/// (every runner in table order, a divider, then "Custom", which stands for none) over "Cancel" and "Save".
/// A runner whose interpreter is not installed is marked so ("Fish (/usr/bin/fish) – not installed").
/// Return in the field saves. Both inputs are bindings to the footer's fields. Save is disabled while the
/// name is empty (its tool tip says so): a sheet never closes on a script that cannot be made.
class AddScriptView : public AddSheet {
    Q_OBJECT
public:
    AddScriptView(forgekit::Binding<QString> name,
                  forgekit::Binding<std::optional<ScriptRunner>> selectedRunner, QWidget* parent);

    QLineEdit* nameField() const { return m_nameField; }
    QComboBox* runnerPicker() const { return m_runnerPicker; }

    /// Empties the name, chooses Custom and dismisses.
    void cancel() { reject(); }
    /// Dismisses, when there is a name to save the script under.
    void save();
    bool canSave() const;

protected:
    void clearInputs() override;

private:
    void followName();

    forgekit::Binding<QString> m_name;
    forgekit::Binding<std::optional<ScriptRunner>> m_selectedRunner;
    QLineEdit* m_nameField = nullptr;
    QComboBox* m_runnerPicker = nullptr;
};

} // namespace dawnbox
