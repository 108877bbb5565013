#include "Forgekit/frame/Dialogs.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/Symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <mutex>

namespace forgekit {

namespace {

std::mutex installedMutex;
std::shared_ptr<Dialogs> installed;

QStyle::StandardPixmap iconFor(AlertSpec::Style style) {
    switch (style) {
    case AlertSpec::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertSpec::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case AlertSpec::Style::informational:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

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
    button.radius = 8;
    button.horizontalPadding = 14;
    button.verticalPadding = 5;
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
        setProperty("symbol", name);
        setFixedSize(iconSide, iconSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, property("symbol").toString(), QRectF(rect()), m_color.resolve(this));
    }

private:
    Color m_color;
};

} // namespace

Dialogs& Dialogs::shared() {
    std::lock_guard lock(installedMutex);
    if (!installed)
        installed = std::make_shared<QtDialogs>();
    return *installed;
}

void Dialogs::setShared(std::shared_ptr<Dialogs> dialogs) {
    std::lock_guard lock(installedMutex);
    installed = std::move(dialogs);
}

AlertWindow::AlertWindow(const AlertSpec& spec, QWidget* parent)
    : QDialog(parent)
    , m_spec(spec) {
    setObjectName(spec.objectName);
    setWindowTitle(spec.title.isEmpty() ? AppIdentity::main().name : spec.title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    layout->setSpacing(sectionSpacing);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    if (!spec.symbol.isEmpty() && Symbols::has(spec.symbol)) {
        top->addWidget(new SymbolView(spec.symbol, symbolColorFor(spec), this), 0, Qt::AlignTop);
    } else {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("alert.icon"));
        icon->setPixmap(style()->standardIcon(iconFor(spec.style), nullptr, this).pixmap(iconSide));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* message = new QLabel(spec.messageText, this);
    message->setObjectName(QStringLiteral("alert.message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setMinimumWidth(textMinimumWidth);
    message->setFont(systemFont(14, FontWeight::bold));
    texts->addWidget(message);
    if (!spec.informativeText.isEmpty()) {
        auto* informative = new QLabel(spec.informativeText, this);
        informative->setObjectName(QStringLiteral("alert.informative"));
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        informative->setMinimumWidth(textMinimumWidth);
        informative->setFont(systemFont(12));
        texts->addWidget(informative);
    }
    texts->addStretch(1);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    if (!spec.detailText.isEmpty()) {
        auto* frame = new RoundBGFrame(roundBG(8, 6.0, 10.0, Color::primary().opacity(0.06), 0, true), this);
        auto* detail = new QPlainTextEdit(spec.detailText);
        detail->setObjectName(QStringLiteral("alert.detail"));
        detail->setReadOnly(true);
        detail->setFrameShape(QFrame::NoFrame);
        detail->setFont(systemFont(12));
        detail->viewport()->setAutoFillBackground(false);
        detail->setMinimumSize(420, 160);
        frame->setContent(detail);
        layout->addWidget(frame, 1);
    }

    if (spec.checkBoxText) {
        m_checkBox = new QCheckBox(*spec.checkBoxText, this);
        m_checkBox->setObjectName(QStringLiteral("alert.checkBox"));
        m_checkBox->setChecked(spec.checkBoxChecked);
        layout->addWidget(m_checkBox);
    }

    const QStringList titles = spec.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : spec.buttons;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new StyledButton(titles[index], this);
        button->setObjectName(QStringLiteral("alert.button.") + QString::number(index));
        button->setAccessibleName(titles[index]);
        button->setFont(systemFont(13, FontWeight::medium));
        button->setButtonStyle(FlatButtonStyle(alertButton(index == spec.defaultButton)));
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
    return {m_chosen, m_checkBox && m_checkBox->isChecked()};
}

QAbstractButton* AlertWindow::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

Color AlertWindow::symbolColorFor(const AlertSpec& spec) {
    if (spec.symbolColor)
        return *spec.symbolColor;
    switch (spec.style) {
    case AlertSpec::Style::warning:
        return paletteOchre();
    case AlertSpec::Style::critical:
        return paletteRed();
    case AlertSpec::Style::informational:
        break;
    }
    return Color::primary();
}

void AlertWindow::done(int result) {
    // Escape and closing the window dismiss it: that picks the escape button, when there is one.
    if (result != Accepted && m_chosen < 0 && m_spec.escapeButton)
        m_chosen = *m_spec.escapeButton;
    QDialog::done(result);
}

void AlertWindow::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (QAbstractButton* defaultButton = button(m_spec.defaultButton)) {
            defaultButton->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void AlertWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QAbstractButton* defaultButton = button(m_spec.defaultButton))
        defaultButton->setFocus(Qt::ActiveWindowFocusReason);
}

AlertAnswer QtDialogs::runAlert(const AlertSpec& spec) {
    AlertWindow window(spec, QApplication::activeWindow());
    window.exec();
    return window.answer();
}

std::optional<QStringList> QtDialogs::runOpenPanel(const OpenPanelSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow(), spec.title, spec.directory);
    if (spec.chooseDirectories && !spec.chooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(spec.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                        : QFileDialog::ExistingFile);
    if (!spec.canCreateDirectories)
        dialog.setOption(QFileDialog::ReadOnly, true);
    if (!spec.nameFilters.isEmpty())
        dialog.setNameFilters(spec.nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace forgekit
