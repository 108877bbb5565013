/*
 * Builds a notification card from text lines and optional no/yes buttons, sizes it to its content,
 * and paints the card with a shadow. rowsFor turns the lines into heading, Markdown or plain rows
 * using a parser. That parser is either the process-wide one set through setMarkdownParser or
 * parseMarkdown. Each row becomes a label, and headings use FittingLabel so they shrink instead of
 * wrapping. The button clicks and their Ctrl shortcuts go to the caller's ButtonAction. The
 * widget's width is fixed once in the constructor from its widest row.
 */
#include "Forgekit/ui/NotificationView.h"

#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

namespace forgekit {

namespace {

// Holds the process-wide parser, empty until setMarkdownParser fills it. Only constructors read
// it, so a card keeps the parser it was built with.
NotificationView::MarkdownParser& customParser() {
    static NotificationView::MarkdownParser parser;
    return parser;
}

// A one-line heading that shrinks its font to fit the width it gets instead of wrapping.
class FittingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // A zero minimum width lets the layout give the heading less than its text needs; paintEvent
    // then shrinks the font instead.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont fitted = font();
        const qreal natural = QFontMetricsF(fitted).horizontalAdvance(text());
        // The pixel size is scaled by width over natural width and floored to at least 1. For
        // example, 16 px text 300 wide in a label 200 wide gets floor(16·200/300) = 10 px.
        if (natural > width() && natural > 0)
            fitted.setPixelSize(
                std::max(1, static_cast<int>(std::floor(QFontInfo(fitted).pixelSize() * width() / natural))));
        painter.setFont(fitted);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

QFont rowFont() {
    return systemFont(NotificationView::fontSize);
}

QFont headingFont() {
    QFont font = fonts::title();
    font.setWeight(qtWeight(FontWeight::heavy));
    return font;
}

} // namespace

NotificationView::NotificationView(QStringList notificationLines, std::optional<QString> yesButtonText,
                                   std::optional<QString> noButtonText, ButtonAction buttonAction,
                                   QWidget* parent)
    : QWidget(parent)
    , m_lines(std::move(notificationLines))
    , m_yesText(std::move(yesButtonText))
    , m_noText(std::move(noButtonText))
    , m_action(std::move(buttonAction)) {
    setObjectName(QStringLiteral("notification"));
    setAccessibleName(QStringLiteral("Notification"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerPadding + cardPadding, outerPadding + cardPadding,
                              outerPadding + cardPadding, outerPadding + cardPadding);
    auto* stack = new QVBoxLayout;
    outer->addLayout(stack);

    // The constructor always passes rowsFor a non-empty parser, falling back to parseMarkdown when
    // none has been set.
    const MarkdownParser parser =
        customParser() ? customParser() : MarkdownParser(&NotificationView::parseMarkdown);
    int idealWidth = 0;
    int index = 0;
    for (const Row& row : rowsFor(m_lines, parser)) {
        QLabel* label = row.kind == RowKind::heading ? new FittingLabel(row.text) : new QLabel;
        label->setObjectName(QStringLiteral("notification.row.%1").arg(index++));
        label->setContentsMargins(row.padding);
        if (row.kind == RowKind::heading) {
            label->setFont(headingFont());
            // The heading's hint is its one-line text width. The card grows to fit that text, and
            // FittingLabel shrinks the text only past maxContentWidth.
            idealWidth = std::max(idealWidth, label->sizeHint().width());
        } else {
            label->setFont(rowFont());
            label->setTextFormat(row.kind == RowKind::markdown ? Qt::RichText : Qt::PlainText);
            label->setText(row.text);
            // The hint is read before word wrap is turned on, so it is the one-line width. After
            // setWordWrap(true) the hint would already be a wrapped width and the card would come
            // out narrower than its longest line.
            idealWidth = std::max(idealWidth, label->sizeHint().width());
            label->setWordWrap(true);
        }
        label->setAccessibleName(label->text());
        stack->addWidget(label);
    }

    if (hasButtons()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 8, 0);
        const QFont buttonFont = systemFont(13, FontWeight::semibold);
        // The button row's width starts at 16 and adds the no button's hint, then the yes button's
        // hint plus the row spacing.
        int rowWidth = 16;
        if (m_noText) {
            m_no =
                new StyledButton(*m_noText, FlatButtonStyle(FlatButton{.color = Color::primary().opacity(0.7),
                                                                       .textColor = whiteOrBlack()}));
            m_no->setObjectName(QStringLiteral("notification.no"));
            m_no->setAccessibleName(*m_noText);
            m_no->setFont(buttonFont);
            connect(m_no, &QAbstractButton::clicked, this, [this] {
                // ButtonAction may be empty, and calling an empty std::function throws
                // std::bad_function_call.
                if (m_action)
                    m_action(false);
            });
            row->addWidget(m_no);
            rowWidth += m_no->sizeHint().width();
        }
        row->addStretch();
        if (m_yesText) {
            m_yes = new StyledButton(
                *m_yesText,
                FlatButtonStyle(FlatButton{.color = paletteRed().opacity(0.9), .textColor = whiteOrBlack()}));
            m_yes->setObjectName(QStringLiteral("notification.yes"));
            m_yes->setAccessibleName(*m_yesText);
            m_yes->setFont(buttonFont);
            connect(m_yes, &QAbstractButton::clicked, this, [this] {
                if (m_action)
                    m_action(true);
            });
            row->addWidget(m_yes);
            rowWidth += m_yes->sizeHint().width() + row->spacing();
        }
        stack->addLayout(row);
        idealWidth = std::max(idealWidth, rowWidth);
        // Ctrl, the modifier of every in-app shortcut.
        if (m_no) {
            // QShortcut's default window context makes this active while the card's window is
            // active. Pressing it clicks the button as a mouse click would, so the action sees
            // false.
            auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space), this);
            connect(shortcut, &QShortcut::activated, m_no, &QAbstractButton::click);
        }
        if (m_yes) {
            // Both the main Return key and the keypad Enter key, each with Ctrl, click yes.
            for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
                auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
                connect(shortcut, &QShortcut::activated, m_yes, &QAbstractButton::click);
            }
        }
    }
    // Content wider than 500 is capped and its rows wrap or shrink. Each side then adds both
    // paddings, so an ideal width of 620 gives a widget 500 + 2·40 = 580 wide.
    const int contentWidth = std::min(idealWidth, maxContentWidth);
    setFixedWidth(contentWidth + 2 * (outerPadding + cardPadding));
}

std::vector<NotificationView::Row> NotificationView::rowsFor(const QStringList& lines,
                                                             const MarkdownParser& parser) {
    std::vector<Row> rows;
    // Padding is given only when there are several lines; a single line sits with no extra
    // margins.
    const bool several = lines.size() > 1;
    for (const QString& line : lines) {
        // "# Title" becomes the heading "Title"; a "#" with no space after it is left to the
        // parser.
        if (line.startsWith(QStringLiteral("# "))) {
            rows.push_back({RowKind::heading, line.mid(2), several ? QMargins(0, 0, 0, 4) : QMargins()});
            continue;
        }
        // parseMarkdown always returns a value, so with it every non-heading line becomes a
        // Markdown row. Plain rows come only from a parser that returns none.
        if (const std::optional<QString> rich = parser ? parser(line) : std::nullopt) {
            rows.push_back({RowKind::markdown, *rich, several ? QMargins(8, 0, 0, 0) : QMargins()});
            continue;
        }
        QString plain = line;
        plain.remove(QLatin1Char('*'));
        rows.push_back({RowKind::plain, plain, several ? QMargins(8, 0, 8, 0) : QMargins()});
    }
    return rows;
}

// A fresh document per line carries the row font as its default, so the HTML it produces states
// that font.
std::optional<QString> NotificationView::parseMarkdown(const QString& line) {
    QTextDocument document;
    document.setDefaultFont(rowFont());
    document.setMarkdown(line, QTextDocument::MarkdownDialectCommonMark);
    return document.toHtml();
}

// An empty parser makes customParser() test false in the constructor, which then uses
// parseMarkdown again.
void NotificationView::setMarkdownParser(MarkdownParser parser) {
    customParser() = std::move(parser);
}

qreal NotificationView::shadowOpacity(bool dark) {
    return dark ? 0.5 : 0.25;
}

// The card is inset by outerPadding on every side, leaving room in the widget for the shadow. The
// layout's extra cardPadding keeps the rows inside the card.
QRectF NotificationView::cardRect() const {
    return QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
}

void NotificationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = drawsDarkSide(appearanceOf(this));
    const QPainterPath card = roundedRectPath(cardRect(), cornerRadius);
    QColor shadow = nearBlack().resolve(this);
    shadow.setAlphaF(static_cast<float>(shadowOpacity(dark)));
    // With WA_TranslucentBackground set, everything outside the card and its shadow stays
    // see-through.
    paintShadow(painter, card, shadow, 4, QPointF(0, 3));
    // The regular material: a translucent sheet, lighter than a light window and lighter than a dark one.
    static const Color material = adaptiveColor(Color(QColor(255, 255, 255)).opacity(0.88),
                                                Color(QColor(0x3a, 0x39, 0x38)).opacity(0.92));
    // The static material is built once, but it is resolved against this widget's appearance on
    // each paint, so it follows a switch between light and dark.
    painter.fillPath(card, material.resolve(this));
}

} // namespace forgekit
