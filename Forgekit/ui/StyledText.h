#pragma once

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Shapes.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QTextLayout;

namespace forgekit {

/// One run of a styled text: its characters, with the font and the colour they are drawn in; none takes
/// those of the whole (the label's font, its text colour).
struct TextRun {
    QString text;
    std::optional<QFont> font{};
    std::optional<Color> color{};

    bool operator==(const TextRun&) const = default;
};

/// A text whose pieces keep their own font and colour, so that differently styled pieces make one
/// paragraph: `StyledText("Size ") + StyledText("12").bold(13)`. Joining is an additive algebra: the empty
/// text is its zero, "+" and "-" both join their operands in order, "+=" and "-=" both append. A font or a
/// colour given to a whole text goes to the runs that have none of their own, so a piece keeps the style it
/// was given before it was joined. Value type.
class StyledText {
public:
    StyledText() = default;
    StyledText(const QString& text); // NOLINT: a plain text converts implicitly
    StyledText(const char* text);    // NOLINT: so does a literal

    /// The runs in order; never an empty one, and no two neighbours of the same style.
    const std::vector<TextRun>& runs() const { return m_runs; }
    /// The characters of all runs.
    QString plainText() const;
    bool isEmpty() const { return m_runs.empty(); }

    /// This text with `font` on the runs that have no font of their own.
    StyledText font(const QFont& font) const;
    /// This text with `color` on the runs that have no colour of their own.
    StyledText foregroundColor(const Color& color) const;

    // The font helpers: the system font of `size` in a weight or a design, as `font` gives it.
    StyledText mono(qreal size, FontWeight weight) const;
    StyledText rounded(qreal size, FontWeight weight) const;
    StyledText serif(qreal size, FontWeight weight) const;
    StyledText ultraLight(qreal size) const;
    StyledText thin(qreal size) const;
    StyledText light(qreal size) const;
    StyledText regular(qreal size) const;
    StyledText medium(qreal size) const;
    StyledText semibold(qreal size) const;
    StyledText bold(qreal size) const;
    StyledText heavy(qreal size) const;
    StyledText black(qreal size) const;

    StyledText& operator+=(const StyledText& other);
    StyledText& operator-=(const StyledText& other) { return *this += other; }
    friend StyledText operator+(StyledText left, const StyledText& right) { return left += right; }
    friend StyledText operator-(StyledText left, const StyledText& right) { return left += right; }

    bool operator==(const StyledText&) const = default;

private:
    void append(TextRun run);

    std::vector<TextRun> m_runs;
};

/// Shows a styled text as one paragraph that wraps at word boundaries when it gets less than its width.
/// Runs without a font take the label's, runs without a colour its text colour; colours that differ in light
/// and dark appearances follow the label's appearance.
class StyledTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit StyledTextLabel(StyledText text = {}, QWidget* parent = nullptr);

    const StyledText& text() const { return m_text; }
    void setText(StyledText text);
    Qt::Alignment alignment() const { return m_alignment; }
    /// How the lines stand horizontally in the label (leading by default).
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Lays the text out in lines of at most `width` (unbounded when negative); returns the height.
    qreal layOut(QTextLayout& layout, qreal width) const;

    StyledText m_text;
    Qt::Alignment m_alignment = Qt::AlignLeading;
};

} // namespace forgekit
