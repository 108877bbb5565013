#pragma once

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/LiteralTextButton.h"
#include "Forgekit/ui/Symbols.h"

#include <optional>
#include <variant>

namespace forgekit {

/// A check box: a square or circular box, empty when off, holding a check mark when on.
struct CheckboxToggleStyle {
    enum class Style { square, circle };
    Style style = Style::square;
    SymbolScale scale = SymbolScale::medium;
    /// None: the symbol takes the label's colour.
    std::optional<Color> color{};

    /// "checkmark.square.fill" or "checkmark.circle.fill" when on, "square" or "circle" when off.
    QString symbolName(bool on) const;
};

/// A disclosure arrow, down when off and up when on, inside a filled square, a filled circle or alone.
struct DetailToggleStyle {
    enum class Style { square, circle, empty };
    Style style = Style::empty;

    /// "arrowtriangle.up" or "arrowtriangle.down", then ".square", ".circle" or nothing, then ".fill".
    QString symbolName(bool on) const;
};

/// A toggle drawn as a plain button of a symbol and its label: clicking anywhere in it (the gap
/// included) flips it, nothing flips while it is disabled. Its checked state is the toggle's value. The
/// label is shown as it stands, "&" and all (`LiteralTextButton`).
class SymbolToggle : public LiteralTextButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ currentSymbol)
public:
    using Style = std::variant<CheckboxToggleStyle, DetailToggleStyle>;

    explicit SymbolToggle(const QString& text, const Style& style, QWidget* parent = nullptr);

    const Style& toggleStyle() const { return m_style; }
    void setToggleStyle(const Style& style);
    /// The symbol shown for the current state.
    QString currentSymbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    qreal symbolSide() const;
    qreal spacing() const;

    Style m_style;
    bool m_keyboardFocus = false;
};

} // namespace forgekit
