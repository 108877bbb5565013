#pragma once

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/StyledText.h"

#include <QString>
#include <vector>

namespace forgekit {

/// One run of a highlighted text.
struct TextSegment {
    QString text;
    bool highlighted = false;
    bool operator==(const TextSegment&) const = default;
};

/// The runs of `text` with the characters (user-perceived ones, counted from 0) at `indices` highlighted,
/// in text order; runs never come out empty, and together they give the text verbatim. Offsets past the
/// end and negative ones are ignored, and an offset listed twice counts once.
std::vector<TextSegment> highlightedSegments(const QString& text, std::vector<int> indices);

/// The styled text of `segments`: the highlighted runs in `highlightColor`, the others without a colour.
StyledText highlightedStyledText(const std::vector<TextSegment>& segments, const Color& highlightColor);

/// A text in one paragraph whose characters at chosen offsets are drawn in a highlight colour, the rest in
/// the inherited text colour. It wraps at word boundaries when it gets less than its width. The text, the
/// offsets and the colour are fixed when it is made.
class HighlightedText : public StyledTextLabel {
    Q_OBJECT
public:
    HighlightedText(QString text, std::vector<int> indices, Color highlightColor, QWidget* parent = nullptr);

    const QString& plainText() const { return m_plainText; }
    const std::vector<TextSegment>& segments() const { return m_segments; }
    const Color& highlightColor() const { return m_highlightColor; }

private:
    QString m_plainText;
    std::vector<TextSegment> m_segments;
    Color m_highlightColor;
};

} // namespace forgekit
