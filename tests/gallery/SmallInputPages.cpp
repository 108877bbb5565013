// The UI kit's small inputs: up/down button pairs and captioned text and value fields.

#include "Gallery.h"

#include "Forgekit/ui/InputViews.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/UpDownButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

using namespace forgekit;

namespace {

using gallery::holder;

// Stacks the widget above a caption, both centred horizontally, with no outer margins and 6 px
// between them.
QWidget* captioned(QWidget* widget, const QString& text) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(widget, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text);
    QPalette palette = label->palette();
    // The caption takes the palette's placeholder colour as its text colour, which sets it apart
    // from the control above it.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    return box;
}

// The value callback ignores what it gets, so the buttons change nothing. The object name is how
// prepareUpDownButtons finds each pair later.
UpDownButtons* pair(const QString& name, qreal radius, qreal size, std::optional<Color> color, Color text) {
    auto* buttons = new UpDownButtons(radius, size, std::move(color), std::move(text), [](auto) {});
    buttons->setObjectName(name);
    return buttons;
}

// The locale is fixed to English so formatting does not follow the system locale: 2.5 with count 2
// gives "2.50". Parsing trims the text first and gives nullopt for anything that is not a number,
// such as "abc".
Formatter<double> decimals(int count) {
    const QLocale locale(QLocale::English);
    return {[locale, count](const double& v) { return locale.toString(v, 'f', count); },
            [locale](const QString& text) -> std::optional<double> {
                bool ok = false;
                const double v = locale.toDouble(text.trimmed(), &ok);
                return ok ? std::optional<double>(v) : std::nullopt;
            }};
}

// Formats 40 as "40 %". Parsing strips every '%' and then trims, so "40 %" reads as 40. Text that
// is not an integer gives nullopt.
Formatter<int> percent() {
    return {[](const int& v) { return QStringLiteral("%1 %").arg(v); },
            [](const QString& text) -> std::optional<int> {
                bool ok = false;
                // The copy is needed because remove() changes the string in place and text is
                // const.
                const int v = QString(text).remove(u'%').trimmed().toInt(&ok);
                return ok ? std::optional<int>(v) : std::nullopt;
            }};
}

// Fixes the width only; the layout still decides the height.
QWidget* sized(QWidget* widget, int width) {
    widget->setFixedWidth(width);
    return widget;
}

QWidget* upDownButtonsPage() {
    // The disabled pair is made on its own so it can be disabled before it goes into the row.
    auto* disabled = pair(QStringLiteral("pair.disabled"), 24, 80, std::nullopt, Color::black());
    disabled->setEnabled(false);
    return gallery::page(
        QStringLiteral("Up/down buttons"),
        {gallery::row(QStringLiteral("Default, size 80"),
                      {captioned(pair(QStringLiteral("pair.rest"), 24, 80, std::nullopt, Color::black()),
                                 QStringLiteral("at rest: minus on top")),
                       captioned(pair(QStringLiteral("pair.hover"), 24, 80, std::nullopt, Color::black()),
                                 QStringLiteral("plus hovered")),
                       captioned(pair(QStringLiteral("pair.press"), 24, 80, std::nullopt, Color::black()),
                                 QStringLiteral("minus pressed")),
                       captioned(disabled, QStringLiteral("disabled"))}),
         gallery::row(QStringLiteral("Sizes and colours"),
                      {captioned(pair(QStringLiteral("pair.small"), 10, 30, paletteBlue(), Color::white()),
                                 QStringLiteral("size 30, radius 10")),
                       captioned(pair(QStringLiteral("pair.mint"), 8, 44, paletteMint(), nearBlack()),
                                 QStringLiteral("size 44, radius 8")),
                       captioned(pair(QStringLiteral("pair.focus"), 16, 56, paletteSalmon(), Color::white()),
                                 QStringLiteral("minus focused (Tab)"))})});
}

// Each pair is looked up by object name; a pair that is not found is skipped without an error.
void prepareUpDownButtons(QWidget* root) {
    if (auto* hovered = root->findChild<UpDownButtons*>(QStringLiteral("pair.hover")))
        gallery::hover(hovered->plusButton());
    if (auto* pressed = root->findChild<UpDownButtons*>(QStringLiteral("pair.press")))
        gallery::press(pressed->minusButton());
    if (auto* focused = root->findChild<UpDownButtons*>(QStringLiteral("pair.focus")))
        gallery::focusByKeyboard(focused->minusButton());
}

QWidget* inputViewsPage() {
    // root is passed to every holder. The page does not exist until all the views are built, so
    // root is attached to it only at the end.
    auto* root = new QObject;
    auto* empty =
        new TextInputView(QStringLiteral("Name"), QStringLiteral("Startup item"), holder(root, QString()));
    auto* filled = new TextInputView(QStringLiteral("Arguments"), QStringLiteral("None"),
                                     holder(root, QStringLiteral("--minimized --profile work")));
    auto* large = new TextInputView(QStringLiteral("Caption of size 18"), QStringLiteral("Placeholder"),
                                    holder(root, QStringLiteral("Field text stays at 13")), 18);
    auto* disabledText = new TextInputView(QStringLiteral("Disabled"), QStringLiteral("Placeholder"),
                                           holder(root, QStringLiteral("Not editable")));
    disabledText->setEnabled(false);
    auto* wrapped =
        new TextInputView(QStringLiteral("A caption too long for its view wraps onto another line"),
                          QStringLiteral("Placeholder"), holder(root, QString()));
    auto* overflowing = new TextInputView(
        QStringLiteral("Long text"), QString(),
        holder(root, QStringLiteral("/home/user/.config/autostart/a-very-long-startup-item-name.desktop")));

    // The placeholder "0.00" matches what decimals(2) prints.
    auto* delay = new ValueInputView<double>(QStringLiteral("Delay in seconds"), QStringLiteral("0.00"),
                                             holder(root, 2.5), decimals(2));
    auto* share = new ValueInputView<int>(QStringLiteral("CPU share"), QStringLiteral("0 %"),
                                          holder(root, 40), percent());
    auto* small = new ValueInputView<double>(QStringLiteral("Caption of size 11"), QStringLiteral("0"),
                                             holder(root, 1234.5), decimals(1), 11);

    auto* page = gallery::page(
        QStringLiteral("Text and value inputs"),
        {gallery::row(QStringLiteral("Text inputs"),
                      {sized(empty, 200), sized(filled, 220), sized(large, 220)}),
         gallery::row(QString(), {sized(disabledText, 200), sized(wrapped, 200), sized(overflowing, 220)}),
         gallery::row(QStringLiteral("Value inputs"),
                      {sized(delay, 160), sized(share, 120), sized(small, 140)})});
    // Once root is a child of the page, it is deleted with the page.
    root->setParent(page);
    return page;
}

// Only the button page has a prepare step; the input page is shown as built.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("kit-up-down-buttons"), upDownButtonsPage, prepareUpDownButtons}),
    gallery::Registration({QStringLiteral("kit-input-views"), inputViewsPage, nullptr}),
};

} // namespace
