/*
 * Implements the Dialogs interface with Qt Widgets windows: an alert window in the kit's look, an
 * open panel that lists prepared choices, and the process-wide Dialogs instance that tests can
 * replace. QtDialogs::runAlert builds an AlertWindow over the request's window or the active one,
 * runs it modally and returns its answer. runOpenPanel goes straight to Qt's file dialog when the
 * request has no choices. Otherwise it shows OpenPanelWindow, whose Browse button opens that same
 * file dialog and adopts its answer. Helpers in the anonymous namespace supply the buttons' look,
 * a painted symbol widget and a two-line row delegate for the list.
 */
#include "Forgekit/frame/Dialogs.h"

#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Shared.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/Symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <mutex>

namespace forgekit {

namespace {

// Informational, and any value outside the enum, fall through to the information icon.
QStyle::StandardPixmap iconFor(AlertRequest::Style style) {
    switch (style) {
    case AlertRequest::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertRequest::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case AlertRequest::Style::informational:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// Pixel metrics shared by the alert and the open panel; iconSide sizes both the painted symbol and
// the standard icon's pixmap.
constexpr int windowMargin = 20;
constexpr int sectionSpacing = 14;
constexpr int iconSide = 44;
constexpr int textMinimumWidth = 300;

// The default button filled with the primary colour, the others quietly tinted with it.
FlatButton alertButton(bool isDefault) {
    FlatButton button;
    if (!isDefault) {
        button.color = Color::primary().opacity(0.1);
        button.textColor = Color::primary();
    }
    // The default button keeps FlatButton's own colours and gets only these shared metrics.
    button.radius = 8;
    button.horizontalPadding = 14;
    button.verticalPadding = 5;
    // A fixed width gives alert buttons a common size; the open panel resets it so its buttons
    // size to their titles.
    button.width = 76;
    return button;
}

// A symbol of the kit, drawn in its colour for the appearance it shows in.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& name, Color color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color)) {
        setObjectName(QStringLiteral("alert.icon"));
        // The name is kept as a dynamic property and read back on each paint.
        setProperty("symbol", name);
        setFixedSize(iconSide, iconSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved against this widget on every paint, so it follows the widget's
        // current appearance.
        Symbols::paint(painter, property("symbol").toString(), QRectF(rect()), m_color.resolve(this));
    }

private:
    Color m_color;
};

// The roles of an open panel's list items beyond the display text.
constexpr int pathRole = Qt::UserRole;
constexpr int detailRole = Qt::UserRole + 1;

// The fixed row height serves both the delegate's size hint and the panel's minimum list height.
constexpr int choiceIconSide = 32;
constexpr int choiceRowHeight = 44;

// A choice as one row: the icon, then the title over the quieter detail line, both cut in the middle when
// they do not fit.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Only the height is fixed; with uniform item sizes, the view can take this one hint for
        // every row.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), choiceRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style draws only the row's background and selection: text, icon and their feature
        // flags are cleared so that they are not drawn a second time under the custom layout.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect.adjusted(10, 0, -10, 0);
        // Centred vertically, one pixel low: for a 44 px row at y 0, center().y() is 21, so the
        // icon spans 6 to 37.
        const QRect iconRect(area.left(), area.center().y() - choiceIconSide / 2 + 1, choiceIconSide,
                             choiceIconSide);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // An entry without an icon gets a placeholder symbol, inset 4 px, in the secondary colour.
        if (!icon.isNull())
            icon.paint(painter, iconRect);
        else
            Symbols::paint(*painter, QStringLiteral("app.dashed"), QRectF(iconRect).adjusted(4, 4, -4, -4),
                           Color::secondary().resolve(view));

        const bool selected = option.state & QStyle::State_Selected;
        // The title takes the palette's text colour for the window's active state and the row's
        // selection; the detail uses the same colour at 60% opacity.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor text =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        QColor quiet = text;
        quiet.setAlphaF(0.6);
        const QRect texts = area.adjusted(choiceIconSide + 10, 0, 0, 0);
        const QString detail = index.data(detailRole).toString();
        const QFont titleFont = systemFont(13, FontWeight::medium);
        const QFont detailFont = systemFont(11);
        const int titleHeight = QFontMetrics(titleFont).height();
        // An empty detail takes no height, so the title alone is centred in the row.
        const int detailHeight = detail.isEmpty() ? 0 : QFontMetrics(detailFont).height();
        // The title and detail form one block centred in the row: a 17 px title and a 14 px detail
        // start 15 px above the centre, plus the one-pixel nudge.
        int top = texts.center().y() - (titleHeight + detailHeight) / 2 + 1;
        painter->setFont(titleFont);
        painter->setPen(text);
        // Both lines are elided in the middle to the width of the text area, so a path's start and
        // end stay visible.
        painter->drawText(QRect(texts.left(), top, texts.width(), titleHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                             Qt::ElideMiddle, texts.width()));
        if (!detail.isEmpty()) {
            top += titleHeight;
            painter->setFont(detailFont);
            painter->setPen(quiet);
            painter->drawText(QRect(texts.left(), top, texts.width(), detailHeight),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(detailFont).elidedText(detail, Qt::ElideMiddle, texts.width()));
        }
        painter->restore();
    }
};

// The file dialog for `request`, over `parent`.
std::optional<QStringList> runFileDialog(const OpenPanelRequest& request, QWidget* parent) {
    QFileDialog dialog(parent, request.title, request.directory);
    // Folder mode only when folders are chosen and files are not; asking for both gives a file
    // mode, single or multiple.
    if (request.chooseDirectories && !request.chooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    if (!request.canCreateDirectories)
        dialog.setOption(QFileDialog::ReadOnly, true);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (!request.message.isEmpty()) {
        // The desktop's own file dialogs show no message: this one is Qt's, with the message at its foot.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // The message is added only when the dialog's layout is a grid; otherwise the dialog shows
        // without it.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(request.message, &dialog);
            message->setObjectName(QStringLiteral("openPanel.message"));
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // Appended as a new last row spanning every column.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // Qt's own dialog gives the details' columns fixed widths at which a date is cut off: the size, type and
    // date take the width their texts need, and the name the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // Cancelling gives nullopt; accepting gives the dialog's selected paths.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

namespace {
const Shared<Dialogs>& installedDialogs() {
    // The factory makes Qt's windows; the owner keeps whatever setShared installs in its place.
    static const Shared<Dialogs> owner(
        []() -> std::shared_ptr<Dialogs> { return std::make_shared<QtDialogs>(); });
    return owner;
}
} // namespace

Dialogs& Dialogs::shared() {
    return installedDialogs().get();
}

void Dialogs::setShared(std::shared_ptr<Dialogs> dialogs) {
    installedDialogs().replace(std::move(dialogs));
}

AlertWindow::AlertWindow(const AlertRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_request(request) {
    setObjectName(request.objectName);
    // An empty title falls back to the application's name.
    setWindowTitle(request.title.isEmpty() ? AppIdentity::main().name : request.title);
    setModal(true);
    // Over its window as a sheet, which leaves the window's middle in sight.
    presentAsSheet(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    layout->setSpacing(sectionSpacing);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    // An unknown symbol name falls back to the style's standard icon, just as an empty one does.
    if (!request.symbol.isEmpty() && Symbols::has(request.symbol)) {
        top->addWidget(new SymbolView(request.symbol, symbolColorFor(request), this), 0, Qt::AlignTop);
    } else {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("alert.icon"));
        icon->setPixmap(style()->standardIcon(iconFor(request.style), nullptr, this).pixmap(iconSide));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* message = new QLabel(request.messageText, this);
    message->setObjectName(QStringLiteral("alert.message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumWidth(textMinimumWidth);
    message->setFont(systemFont(14, FontWeight::bold));
    texts->addWidget(message);
    if (!request.informativeText.isEmpty()) {
        auto* informative = new QLabel(request.informativeText, this);
        informative->setObjectName(QStringLiteral("alert.informative"));
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        informative->setMinimumWidth(textMinimumWidth);
        informative->setFont(systemFont(12));
        texts->addWidget(informative);
    }
    // The stretch keeps the texts at the top when the icon column is taller.
    texts->addStretch(1);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    if (!request.detailText.isEmpty()) {
        auto* frame = new RoundBGFrame(roundBG(8, 6.0, 10.0, Color::primary().opacity(0.06), 0, true), this);
        auto* detail = new QPlainTextEdit(request.detailText);
        detail->setObjectName(QStringLiteral("alert.detail"));
        detail->setReadOnly(true);
        detail->setFrameShape(QFrame::NoFrame);
        detail->setFont(systemFont(12));
        // With the viewport unfilled, the rounded background painted by the frame shows through
        // the text.
        detail->viewport()->setAutoFillBackground(false);
        detail->setMinimumSize(420, 160);
        frame->setContent(detail);
        // Stretch factor 1 lets the detail take the extra height when the alert grows.
        layout->addWidget(frame, 1);
    }

    if (request.checkBoxText) {
        m_checkBox = new QCheckBox(literalMnemonicText(*request.checkBoxText), this);
        m_checkBox->setObjectName(QStringLiteral("alert.checkBox"));
        m_checkBox->setChecked(request.checkBoxChecked);
        layout->addWidget(m_checkBox);
    }

    // With no titles given, a single OK button sits at index 0, which the default defaultButton of
    // 0 picks.
    const QStringList titles =
        request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Buttons sit right-aligned after the stretch; each click handler captures its own index, and
    // the object names run alert.button.0, alert.button.1, and so on.
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new StyledButton(titles[index], this);
        button->setObjectName(QStringLiteral("alert.button.") + QString::number(index));
        button->setAccessibleName(titles[index]);
        button->setFont(systemFont(13, FontWeight::medium));
        // A defaultButton outside the range gives no button the filled look.
        button->setButtonStyle(FlatButtonStyle(alertButton(index == request.defaultButton)));
        // The index is recorded before accept, so done sees both the choice and Accepted.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            m_chosen = index;
            accept();
        });
        buttons->addWidget(button);
        m_buttons.append(button);
    }
    layout->addLayout(buttons);
}

AlertAnswer AlertWindow::answer() const {
    // Without a check box the answer reports it unticked.
    return {m_chosen, m_checkBox && m_checkBox->isChecked()};
}

QAbstractButton* AlertWindow::button(int index) const {
    // Out-of-range indexes give nullptr, which the key and show handlers treat as having no
    // default button.
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

Color AlertWindow::symbolColorFor(const AlertRequest& request) {
    if (request.symbolColor)
        return *request.symbolColor;
    switch (request.style) {
    case AlertRequest::Style::warning:
        return paletteOchre();
    case AlertRequest::Style::critical:
        return paletteRed();
    case AlertRequest::Style::informational:
        break;
    }
    return Color::primary();
}

void AlertWindow::done(int result) {
    // Escape and closing the window dismiss it: that picks the escape button, when there is one.
    if (result != Accepted && m_chosen < 0 && m_request.escapeButton)
        m_chosen = *m_request.escapeButton;
    QDialog::done(result);
}

void AlertWindow::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries KeypadModifier, so it counts as plain too.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // With no valid default button, Return falls through to QDialog's own handling.
        if (QAbstractButton* defaultButton = button(m_request.defaultButton)) {
            defaultButton->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void AlertWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus moves only after the base class has shown the window, so the default button holds the
    // focus first.
    if (QAbstractButton* defaultButton = button(m_request.defaultButton))
        defaultButton->setFocus(Qt::ActiveWindowFocusReason);
}

AlertAnswer QtDialogs::runAlert(const AlertRequest& request) {
    // A QPointer reads null once its window is deleted, and then the active window is used; the
    // parent may still be null.
    AlertWindow window(request, request.window ? request.window.data() : QApplication::activeWindow());
    // The exec result is not needed: the answer already holds the chosen button or -1.
    window.exec();
    return window.answer();
}

OpenPanelWindow::OpenPanelWindow(const OpenPanelRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_request(request) {
    setObjectName(QStringLiteral("openPanel"));
    setWindowTitle(request.title.isEmpty() ? AppIdentity::main().name : request.title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    layout->setSpacing(sectionSpacing);

    // A non-empty title appears both as the window title and as a bold heading.
    if (!request.title.isEmpty()) {
        auto* title = new QLabel(request.title, this);
        title->setObjectName(QStringLiteral("openPanel.title"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(systemFont(14, FontWeight::bold));
        layout->addWidget(title);
    }
    if (!request.message.isEmpty()) {
        auto* message = new QLabel(request.message, this);
        message->setObjectName(QStringLiteral("openPanel.message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("openPanel.list"));
    m_list->setAccessibleName(request.title.isEmpty() ? tr("Choices") : request.title);
    m_list->setItemDelegate(new ChoiceDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(request.allowsMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                             : QAbstractItemView::SingleSelection);
    // Room for at least six rows: 6 × 44 = 264 px.
    m_list->setMinimumSize(420, 6 * choiceRowHeight);
    QListWidgetItem* firstSelected = nullptr;
    for (const OpenPanelChoice& choice : request.choices) {
        auto* item = new QListWidgetItem(choice.icon, choice.title, m_list);
        item->setData(pathRole, choice.path);
        item->setData(detailRole, choice.detail);
        item->setToolTip(choice.path);
        // In single selection, only the first choice whose path is listed gets selected. With
        // selected {b, c} and choices a, b, c, only b is selected; with multiple selection, b and
        // c both are.
        if (request.selected.contains(choice.path) && (request.allowsMultipleSelection || !firstSelected)) {
            item->setSelected(true);
            if (!firstSelected)
                firstSelected = item;
        }
    }
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto makeButton = [this, buttons](const QString& title, const QString& name, bool isDefault) {
        auto* button = new StyledButton(title, this);
        button->setObjectName(name);
        button->setAccessibleName(title);
        button->setFont(systemFont(13, FontWeight::medium));
        FlatButton look = alertButton(isDefault);
        // Without the alert's fixed width, each button sizes to its title.
        look.width.reset();
        button->setButtonStyle(FlatButtonStyle(look));
        buttons->addWidget(button);
        return button;
    };
    // Browse sits alone on the left; after the stretch, Cancel and Open sit on the right.
    auto* browseButton = makeButton(tr("Browse…"), QStringLiteral("openPanel.browse"), false);
    buttons->addStretch(1);
    auto* cancelButton = makeButton(tr("Cancel"), QStringLiteral("openPanel.cancel"), false);
    m_open = makeButton(tr("Open"), QStringLiteral("openPanel.open"), true);
    m_open->setEnabled(false);
    layout->addLayout(buttons);

    connect(browseButton, &QAbstractButton::clicked, this, &OpenPanelWindow::browse);
    connect(cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_open, &QAbstractButton::clicked, this, &OpenPanelWindow::openSelection);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_open->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // An activated entry that is not selected is made current before the selection is opened.
        if (!item->isSelected())
            m_list->setCurrentItem(item);
        openSelection();
    });
    if (firstSelected) {
        // The Current flag moves the current item without altering the selection, so a multiple
        // preselection survives. Open is enabled by hand because the items were selected before
        // the selection signal was connected.
        m_list->setCurrentItem(firstSelected, QItemSelectionModel::Current);
        m_open->setEnabled(true);
    }
}

void OpenPanelWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // In view once the list has its size.
    if (QListWidgetItem* current = m_list->currentItem(); current && current->isSelected())
        m_list->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void OpenPanelWindow::openSelection() {
    QStringList paths;
    // Paths are gathered in row order, not in the order they were clicked.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->isSelected())
            paths << m_list->item(row)->data(pathRole).toString();
    }
    // With nothing selected the panel stays open, so Return on an empty selection does nothing.
    if (paths.isEmpty())
        return;
    m_result = paths;
    accept();
}

void OpenPanelWindow::browse() {
    // The file dialog comes over the panel; cancelling it leaves the panel open with its list.
    if (auto chosen = runFileDialog(m_request, this)) {
        m_result = std::move(chosen);
        accept();
    }
}

void OpenPanelWindow::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Plain Return always goes to openSelection, never to QDialog's default-button handling;
        // other keys, Escape among them, reach QDialog.
        openSelection();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<QStringList> QtDialogs::runOpenPanel(const OpenPanelRequest& request) {
    // Without choices the panel is skipped, and the file dialog comes over the active window.
    if (request.choices.empty())
        return runFileDialog(request, QApplication::activeWindow());
    OpenPanelWindow window(request, QApplication::activeWindow());
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    return window.result();
}

} // namespace forgekit
