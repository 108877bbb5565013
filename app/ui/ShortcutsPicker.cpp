/*
 * A row of a label, a button that opens the shortcut menu in selection mode, and a hammer button
 * that opens the chosen shortcut for editing. The choice lives in a `Binding`; `refresh` copies it
 * into the button text, tool tip, menu check and hammer state, and it runs at construction, after
 * each choice and on each catalogue publish. The catalogue is refetched whenever it is invalid at
 * show time, or when its validity flips to invalid.
 */
#include "app/ui/ShortcutsPicker.h"

#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/ui/FlatButton.h"
#include "app/ui/ShortcutChoiceMenu.h"
#include "platform/Workspace.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace dawnbox {

namespace {

// Also the base of the text's elision width: 240 − 40 gives 200 pixels.
constexpr int pickerWidth = 240;

forgekit::FlatButton hammerStyle() {
    forgekit::FlatButton style;
    style.radius = 8;
    style.horizontalPadding = 8;
    style.verticalPadding = 4;
    style.shadowSize = 0;
    return style;
}

} // namespace

ShortcutsPicker::ShortcutsPicker(ShortcutsManager& shortcutsManager,
                                 forgekit::Binding<std::optional<Shortcut>> shortcut, QWidget* parent)
    : QWidget(parent)
    , m_shortcutsManager(shortcutsManager)
    , m_shortcut(std::move(shortcut))
    , m_lastCacheIsValid(shortcutsManager.cacheIsValid()) {
    setObjectName(QStringLiteral("shortcutsPicker"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_title = new QLabel(tr("Shortcut"), this);
    m_title->setObjectName(QStringLiteral("shortcutsPicker.title"));
    m_picker = new QPushButton(this);
    m_picker->setObjectName(QStringLiteral("shortcutsPicker.picker"));
    m_picker->setAccessibleName(tr("Shortcut"));
    m_picker->setMinimumWidth(pickerWidth);
    m_title->setBuddy(m_picker);
    // The empty callback puts the menu in checkable mode, where a choice arrives as
    // `shortcutSelected`.
    m_menu = new ShortcutChoiceMenu(m_shortcutsManager, {}, m_picker);
    m_picker->setMenu(m_menu);
    connect(m_menu, &ShortcutChoiceMenu::shortcutSelected, this, [this](const Shortcut& chosen) {
        m_shortcut.set(chosen);
        // Updates the row at once rather than waiting for the binding to report back.
        refresh();
    });

    m_hammer = new forgekit::StyledButton(QString(), forgekit::FlatButtonStyle(hammerStyle()), this);
    m_hammer->setObjectName(QStringLiteral("shortcutsPicker.edit"));
    m_hammer->setAccessibleName(tr("Edit in Shortcuts"));
    m_hammer->setToolTip(tr("Opens the shortcut in the Shortcuts app for editing"));
    connect(m_hammer, &QAbstractButton::clicked, this, &ShortcutsPicker::openInShortcuts);

    layout->addWidget(m_title);
    layout->addWidget(m_picker, 1);
    layout->addWidget(m_hammer);

    connect(&m_shortcutsManager, &ShortcutsManager::cacheIsValidChanged, this, [this] {
        const bool valid = m_shortcutsManager.cacheIsValid();
        // Signals that do not change validity are ignored; only a change to invalid leads to a
        // refetch.
        if (valid == m_lastCacheIsValid)
            return;
        m_lastCacheIsValid = valid;
        refetchIfInvalid();
    });
    // A new catalogue may cut the chosen name differently; the menu is rebuilt by then.
    connect(&m_shortcutsManager, &ShortcutsManager::shortcutsMapChanged, this, &ShortcutsPicker::refresh);
    refresh();
}

void ShortcutsPicker::refetchIfInvalid() {
    if (!m_shortcutsManager.cacheIsValid())
        m_shortcutsManager.refetch();
}

void ShortcutsPicker::openInShortcuts() {
    // With nothing chosen this does nothing; `refresh` also disables the button then.
    if (const auto chosen = m_shortcut.get())
        platform::Workspace::shared()->open(chosen->openURL());
}

void ShortcutsPicker::refresh() {
    const auto chosen = m_shortcut.get();
    const QFontMetrics metrics(m_picker->font());
    // Line breaks are flattened first, then the name is cut in the middle to 200 pixels in the
    // button's font.
    m_picker->setText(chosen ? forgekit::literalMnemonicText(metrics.elidedText(
                                   oneLineName(chosen->name), Qt::ElideMiddle, pickerWidth - 40))
                             : QString());
    m_picker->setToolTip(chosen ? chosen->name : QString());
    m_menu->setSelection(chosen);
    // The filled symbol shows that there is a shortcut to edit.
    m_hammer->setSymbol(chosen ? QStringLiteral("hammer.fill") : QStringLiteral("hammer"));
    m_hammer->setEnabled(chosen.has_value());
}

void ShortcutsPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing asks for a fresh catalogue if the cached one is invalid.
    refetchIfInvalid();
}

} // namespace dawnbox
