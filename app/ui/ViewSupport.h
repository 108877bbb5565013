#pragma once

// What the application's views share: the system colours, the label style of labelled buttons, naming of
// controls, opening files with the editor, item icons, and three small controls the kit lacks (a flow
// layout, a progress spinner and a segmented control).

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledButton.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/Settings.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

class QButtonGroup;
class QTimer;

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
/// symbol or both. The title is always its accessible name, also when only the symbol shows.
class LabeledButton : public forgekit::StyledButton {
    Q_OBJECT
public:
    LabeledButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& symbolName() const { return m_symbolName; }
    void setSymbolName(const QString& symbol);
    LabelStyleSetting labelStyle() const { return m_style; }
    void setLabelStyle(LabelStyleSetting style);

private:
    void apply();

    QString m_title;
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
/// that names none), without waiting. The window shows no error of its own: a failure is logged with its
/// reason once the workspace knows it.
void openWithEditor(const QUrl& fileUrl);
/// Opens `url` (a file or folder as a file URL) with its default handler, without waiting; a failure is
/// logged as "Failed to open <what>: <reason>".
void openWithDefaultHandler(const QUrl& url, const QString& what);

// Icons.

/// The item's icon as a pixmap of `side` logical pixels: its theme icon, file or image, else the
/// `fallbackSymbol` of the kit in `fallbackColor`. Pixmaps of the same icon and size are made once.
QPixmap itemIconPixmap(const IconRef& icon, int side, qreal devicePixelRatio, const QString& fallbackSymbol,
                       const QColor& fallbackColor);
/// Forgets the pixmaps made by `itemIconPixmap` (once no row shows them).
void dropItemIconPixmaps();
/// How many pixmaps `itemIconPixmap` holds.
int itemIconPixmapCount();

// Controls.

/// Places its items left to right in rows, each at its preferred size, wrapping where the next one does
/// not fit; leading alignment. Tells its height for a width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

/// One line of text in a colour of the kit (resolved where and when it is drawn, so it follows the
/// appearance), elided where it does not fit. Its accessible name is its text.
class ColorLabel : public QWidget {
    Q_OBJECT
public:
    ColorLabel(const QFont& font, const forgekit::Color& color, Qt::TextElideMode elide = Qt::ElideRight,
               QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const forgekit::Color& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    void changeEvent(QEvent* event) override;

private:
    void measure();

    QString m_text;
    forgekit::Color m_color;
    Qt::TextElideMode m_elide;
    // Layouts ask for the hints often; shaping the text each time would dominate scrolling.
    QSize m_hint;
    QSize m_minimumHint;
};

/// A plain button whose whole label is one of the kit's symbols: no background, a little brighter while
/// the pointer is over it, dimmed while disabled. A checkable one shows a faint rounded background while
/// on.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const forgekit::Color& color, int side, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbol; }
    void setColor(const forgekit::Color& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    forgekit::Color m_color;
    int m_side;
    bool m_hovering = false;
};

/// A small indeterminate progress indicator: a ring of fading spokes that turns while it is visible.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int side = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_step = 0;
    QTimer* m_timer;
};

/// A row of exclusive segments, one of which is chosen; each segment is a checkable button of its own with
/// its own help text. Arrow keys move the choice.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        QString toolTip;
        /// The segment button's object name.
        QString objectName;
    };

    explicit SegmentedControl(const std::vector<Segment>& segments, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    /// Chooses the segment without announcing it; an index of no segment shows none chosen.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(m_buttons.size()); }

signals:
    /// The user chose another segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    std::vector<QAbstractButton*> m_buttons;
    QButtonGroup* m_group;
    int m_current = -1;
};

} // namespace dawnbox
