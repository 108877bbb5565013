#pragma once

// What the application's views share: the system colours, the label style of labelled buttons, naming of
// controls, opening files with the editor and item icons.

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledButton.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/Settings.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace dawnbox {

// The desktop's named colours, as light/dark pairs.
namespace systemColor {
const forgekit::Color& gray();
const forgekit::Color& orange();
const forgekit::Color& green();
const forgekit::Color& blue();
const forgekit::Color& red();
const forgekit::Color& purple();
const forgekit::Color& pink();
const forgekit::Color& indigo();
} // namespace systemColor

// Label style.

/// Which parts of a labelled control show in a label style.
struct LabelParts {
    bool title = true;
    bool symbol = false;
    bool operator==(const LabelParts&) const = default;
};
LabelParts labelParts(LabelStyleSetting style);
/// The tool-button style that shows the same parts.
Qt::ToolButtonStyle toolButtonStyle(LabelStyleSetting style);

/// A styled button whose label is a title and a symbol, of which the label style shows the title, the
/// symbol or both. In every style the title (or the accessible text) is its accessible name and its help text
/// is its tool tip (and accessible description); without a help text of its own the title is the tool tip, so
/// that a button that shows only its symbol still says what it does.
class LabeledButton : public forgekit::StyledButton {
    Q_OBJECT
public:
    LabeledButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    /// The help text; empty for none.
    void setHelpText(const QString& help);
    /// The accessible name, when it says more than the title (the item the button acts on); empty for the
    /// title.
    void setAccessibleText(const QString& text);
    const QString& symbolName() const { return m_symbolName; }
    LabelStyleSetting labelStyle() const { return m_style; }
    void setLabelStyle(LabelStyleSetting style);

private:
    void apply();

    QString m_title;
    QString m_helpText;
    QString m_accessibleText;
    QString m_symbolName;
    LabelStyleSetting m_style = LabelStyleSetting::titleOnly;
};

/// Gives `button` the kit's symbol `symbol` as its icon, drawn in the button's text colour and drawn again
/// whenever its palette changes (the appearance turning light or dark). The symbol's name is the button's
/// property "symbol".
void setSymbolIcon(QAbstractButton* button, const QString& symbol);
/// Takes the symbol icon off `button` again.
void clearSymbolIcon(QAbstractButton* button);

/// Sets the label style of every `LabeledButton` in `subtree` (the subtree's root included).
void applyLabelStyle(QWidget* subtree, LabelStyleSetting style);

/// Names a control for tests and screen readers: its object name, its accessible name and, when given,
/// its help text as the tool tip.
void nameControl(QWidget* control, const QString& objectName, const QString& accessibleName,
                 const QString& toolTip = {});

// Opening.

/// Opens the file at `fileUrl` with the `editorApp` setting's application (the file's default handler when
/// that names none), without waiting; a failure (also an editor that takes no file) is logged as "Failed to
/// open <file> in the editor: <reason>", and handed to `onFailure` (when given) on the main thread.
void openWithEditor(const QUrl& fileUrl, std::function<void(const QString& reason)> onFailure = {});
/// Opens `url` (a file or folder as a file URL) with its default handler, without waiting; a failure is
/// logged as "Failed to open <what>: <reason>", and handed to `onFailure` (when given) on the main thread.
void openWithDefaultHandler(const QUrl& url, const QString& what,
                            std::function<void(const QString& reason)> onFailure = {});
/// Shows the file at `fileUrl` selected in the file manager (or opens its folder), without waiting; a
/// failure is logged as "Failed to show <what> in the file manager: <reason>", and handed to `onFailure` on
/// the main thread.
void showInFileManager(const QUrl& fileUrl, const QString& what,
                       std::function<void(const QString& reason)> onFailure);

// Icons.

/// The item's icon as a pixmap of `side` logical pixels: its theme icon, file or image, else the
/// `fallbackSymbol` of the kit in `fallbackColor`. Pixmaps of the same icon and size are made once.
QPixmap itemIconPixmap(const IconRef& icon, int side, qreal devicePixelRatio, const QString& fallbackSymbol,
                       const QColor& fallbackColor);
/// Forgets the pixmaps made by `itemIconPixmap` (once no row shows them).
void dropItemIconPixmaps();
/// How many pixmaps `itemIconPixmap` holds.
int itemIconPixmapCount();

} // namespace dawnbox
