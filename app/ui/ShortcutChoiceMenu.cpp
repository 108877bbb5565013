/*
 * Turns the shortcuts manager's catalogue into menu lines and the lines into actions.
 * `shortcutMenuLines` depends only on its input, and `rebuild` runs it again on every
 * `shortcutsMapChanged`, replacing all actions and the action group. `m_selection` outlives
 * rebuilds, so a selection made before the catalogue arrives is checked once its line exists. The
 * `aboutToShow` handler reads `m_lines`, which the constructor's first `rebuild` has already
 * filled, to decide whether to ask for a fetch.
 */
#include "app/ui/ShortcutChoiceMenu.h"

#include "Forgekit/Extensions/TextHelpers.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <algorithm>
#include <utility>

namespace dawnbox {

bool folderNameLess(const QString& a, const QString& b) {
    // Compares UTF-32 code points after NFC rather than UTF-16 units, so characters above U+FFFF
    // sort after U+E000–U+FFFF instead of among the surrogates; "e" plus a combining acute equals
    // precomposed "é", and "Zeta" comes before "alpha" because 0x5A < 0x61.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QString oneLineName(const QString& name) {
    QString line = name;
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        // LF, VT, FF and CR, NEL, and the Unicode line and paragraph separators each become one
        // space, so the length is kept and "a\r\nb" becomes "a  b".
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return line;
}

std::vector<ShortcutMenuLine> shortcutMenuLines(const std::optional<ShortcutsMap>& map) {
    using Kind = ShortcutMenuLine::Kind;
    if (!map)
        return {{Kind::loading, QStringLiteral("Loading..."), std::nullopt}};
    if (map->isEmpty())
        return {{Kind::empty,
                 ShortcutChoiceMenu::tr("Create a shortcut in the Shortcuts app to have it appear here"),
                 std::nullopt}};
    QStringList folders = map->keys();
    // A stable sort keeps names that compare equal in the order `keys()` gave them.
    std::stable_sort(folders.begin(), folders.end(), folderNameLess);
    std::vector<ShortcutMenuLine> lines;
    for (const QString& folder : std::as_const(folders)) {
        lines.push_back({Kind::folder, folder, std::nullopt});
        for (const Shortcut& shortcut : map->value(folder))
            lines.push_back({Kind::shortcut, oneLineName(shortcut.name), shortcut});
    }
    return lines;
}

ShortcutChoiceMenu::ShortcutChoiceMenu(ShortcutsManager& shortcutsManager,
                                       std::function<void(const Shortcut&)> onShortcutChosen, QWidget* parent)
    : QMenu(parent)
    , m_shortcutsManager(shortcutsManager)
    , m_onShortcutChosen(std::move(onShortcutChosen)) {
    setObjectName(QStringLiteral("shortcutChoiceMenu"));
    setAccessibleName(tr("Shortcuts"));
    setToolTipsVisible(true);
    // Each publish of the catalogue replaces every line of the menu.
    connect(&m_shortcutsManager, &ShortcutsManager::shortcutsMapChanged, this, &ShortcutChoiceMenu::rebuild);
    // "Loading..." on screen: the catalogue has not published yet, so ask it for a fetch of our own.
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (!m_lines.empty() && m_lines.front().kind == ShortcutMenuLine::Kind::loading)
            m_shortcutsManager.refetch();
    });
    // Fills `m_lines` at once, so the `aboutToShow` check above never sees an empty list before
    // the first publish.
    rebuild();
}

void ShortcutChoiceMenu::setSelection(const std::optional<Shortcut>& shortcut) {
    // Kept so that `rebuild` can check the matching line again when the catalogue changes.
    m_selection = shortcut;
    for (QAction* action : actions()) {
        if (action->isCheckable())
            action->setChecked(shortcut && action->data().value<Shortcut>() == *shortcut);
    }
}

void ShortcutChoiceMenu::rebuild() {
    using Kind = ShortcutMenuLine::Kind;
    clear();
    // `clear` drops the actions but not the group, so the old group is deleted here to keep groups
    // from piling up; `m_group` is a `QPointer`, so this is a no-op on the first call.
    delete m_group;
    m_lines = shortcutMenuLines(m_shortcutsManager.shortcutsMap());
    auto* group = new QActionGroup(this);
    m_group = group;
    // At most one line is checked, and none checked is allowed, which matches an empty selection.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const QFontMetrics metrics(font());
    for (const ShortcutMenuLine& line : m_lines) {
        switch (line.kind) {
        case Kind::loading:
        case Kind::empty:
            addAction(forgekit::literalMnemonicText(line.text))->setEnabled(false);
            break;
        case Kind::folder: {
            // A separator goes between sections only, never above the first heading.
            if (!actions().isEmpty())
                addSeparator();
            // Folder and shortcut names as they stand: an "&" in them is no keyboard mnemonic.
            QAction* heading = addAction(forgekit::literalMnemonicText(line.text));
            heading->setEnabled(false);
            QFont bold = font();
            bold.setBold(true);
            heading->setFont(bold);
            break;
        }
        case Kind::shortcut: {
            // Copied so that the lambdas below keep their own shortcut after `m_lines` is
            // replaced.
            const Shortcut shortcut = *line.shortcut;
            QAction* action = addAction(
                forgekit::literalMnemonicText(metrics.elidedText(line.text, Qt::ElideMiddle, maxLineWidth)));
            action->setToolTip(line.text);
            action->setData(QVariant::fromValue(shortcut));
            if (m_onShortcutChosen) {
                connect(action, &QAction::triggered, this,
                        [this, shortcut] { m_onShortcutChosen(shortcut); });
            } else {
                action->setCheckable(true);
                action->setChecked(m_selection && *m_selection == shortcut);
                group->addAction(action);
                connect(action, &QAction::triggered, this,
                        [this, shortcut] { emit shortcutSelected(shortcut); });
            }
            break;
        }
        }
    }
}

} // namespace dawnbox
