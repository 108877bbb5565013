#pragma once

#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace forgekit {

class StyledButton;

/// An in-app notification card: a few lines of text (a "# " line is a heading, the others Markdown) and,
/// when asked for, a no and a yes button whose choice goes to `buttonAction` (false for no, true for yes).
/// Ctrl+Space presses no, Ctrl+Return yes. Closing the card is the caller's business.
class NotificationView : public QWidget {
    Q_OBJECT
public:
    using ButtonAction = std::function<void(bool)>;
    /// Turns one line of Markdown into rich text; none when the line cannot be parsed.
    using MarkdownParser = std::function<std::optional<QString>(const QString& line)>;

    static constexpr qreal fontSize = 16;
    static constexpr int maxContentWidth = 500;
    static constexpr int cardPadding = 20;
    static constexpr int outerPadding = 20;
    static constexpr qreal cornerRadius = 18;

    NotificationView(QStringList notificationLines, std::optional<QString> yesButtonText,
                     std::optional<QString> noButtonText, ButtonAction buttonAction,
                     QWidget* parent = nullptr);

    bool hasButtons() const { return m_yesText.has_value() || m_noText.has_value(); }
    const QStringList& lines() const { return m_lines; }
    StyledButton* yesButton() const { return m_yes; }
    StyledButton* noButton() const { return m_no; }

    enum class RowKind { heading, markdown, plain };
    struct Row {
        RowKind kind;
        /// The heading without its marker, the rich text of a Markdown line, or the plain text.
        QString text;
        QMargins padding;
        bool operator==(const Row&) const = default;
    };
    /// The rows for `lines`: with more than one line a heading gets 4 below it, a Markdown line 8 before
    /// it and a plain line (one the parser rejected, shown with every "*" removed) 8 on both sides.
    static std::vector<Row> rowsFor(const QStringList& lines, const MarkdownParser& parser);
    /// The kit's Markdown reading: CommonMark, block elements included, to rich text.
    static std::optional<QString> parseMarkdown(const QString& line);
    /// Replaces the parser for cards made afterwards; an empty one restores `parseMarkdown`.
    static void setMarkdownParser(MarkdownParser parser);

    /// The shadow's opacity: 0.5 in dark appearances, 0.25 in light ones.
    static qreal shadowOpacity(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;

    QStringList m_lines;
    std::optional<QString> m_yesText;
    std::optional<QString> m_noText;
    ButtonAction m_action;
    StyledButton* m_yes = nullptr;
    StyledButton* m_no = nullptr;
};

} // namespace forgekit
