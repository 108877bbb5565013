/*
 * Builds the script sheet's two inputs on top of AddSheet and writes them through to the caller's
 * bindings. Typing sets the name binding and rechecks whether Save is allowed; choosing a picker
 * entry sets the runner binding from that entry's item data. Save is gated on entryFileName
 * accepting the typed name, and clearInputs resets both bindings when the sheet is cancelled.
 */
#include "app/ui/AddScriptView.h"

#include "app/engine/AddEntries.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>

namespace dawnbox {

namespace {

// The picker's item data of Custom; a runner's is its raw value.
const QString customData = QStringLiteral("custom");

} // namespace

QString scriptRunnerTitle(ScriptRunner runner) {
    // The display name fills %1 and the interpreter path %2, so translators can reorder them.
    return AddScriptView::tr("%1 (%2)").arg(displayName(runner), interpreterPath(runner));
}

AddScriptView::AddScriptView(forgekit::Binding<QString> name,
                             forgekit::Binding<std::optional<ScriptRunner>> selectedRunner, QWidget* parent)
    : AddSheet(QStringLiteral("addScript"), tr("Save"), parent)
    , m_name(std::move(name))
    , m_selectedRunner(std::move(selectedRunner)) {
    setWindowTitle(tr("Add Script"));

    m_nameField = new QLineEdit(m_name.get(), this);
    m_nameField->setObjectName(QStringLiteral("addScript.name"));
    m_nameField->setPlaceholderText(tr("Name"));
    m_nameField->setAccessibleName(tr("Name"));
    m_nameField->setClearButtonEnabled(true);
    m_nameField->setMinimumWidth(360);
    connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString& value) {
        m_name.set(value);
        followName();
    });

    m_runnerPicker = new QComboBox(this);
    m_runnerPicker->setObjectName(QStringLiteral("addScript.runner"));
    m_runnerPicker->setAccessibleName(tr("Script runner"));
    for (const ScriptRunner runner : allScriptRunners()) {
        // Every runner stays on offer (its interpreter may be installed later); one that is missing says so.
        if (isInstalled(runner)) {
            m_runnerPicker->addItem(scriptRunnerTitle(runner), rawValue(runner));
            continue;
        }
        m_runnerPicker->addItem(tr("%1 \u2013 not installed").arg(scriptRunnerTitle(runner)),
                                rawValue(runner));
        // count() - 1 is the entry just added, so the tool tip goes on the not-installed runner's
        // own line.
        m_runnerPicker->setItemData(m_runnerPicker->count() - 1,
                                    tr("%1 is not installed: a script made for it does not run until it is.")
                                        .arg(interpreterPath(runner)),
                                    Qt::ToolTipRole);
    }
    m_runnerPicker->insertSeparator(m_runnerPicker->count());
    m_runnerPicker->addItem(tr("Custom"), customData);
    const auto current = m_selectedRunner.get();
    // A bound runner selects its entry by raw value, and no runner selects Custom; if findData
    // finds nothing it returns -1 and the picker shows no entry.
    m_runnerPicker->setCurrentIndex(m_runnerPicker->findData(current ? rawValue(*current) : customData));
    // activated fires only on a user's choice, not on the setCurrentIndex above, so building the
    // picker writes nothing back to the binding.
    connect(m_runnerPicker, &QComboBox::activated, this, [this](int index) {
        m_selectedRunner.set(scriptRunnerFromRaw(m_runnerPicker->itemData(index).toString()));
    });

    inputs()->addWidget(m_nameField);
    inputs()->addWidget(m_runnerPicker);
    // Run once at the start so the Save button's state and tool tip match the name the binding
    // starts with.
    followName();
}

bool AddScriptView::canSave() const {
    // Reads the field rather than the binding, so the check follows exactly what is on screen.
    return entryFileName(m_nameField->text()).has_value();
}

void AddScriptView::save() {
    if (canSave())
        accept();
}

void AddScriptView::followName() {
    // Without a name there is nothing to save: the sheet stays up and says what it waits for.
    waitFor(canSave() ? QString() : tr("Enter a name for the script to save it"));
}

void AddScriptView::clearInputs() {
    m_name.set(QString());
    m_selectedRunner.set(std::nullopt);
}

} // namespace dawnbox
