/*
 * Splits a text into plain and highlighted runs at user-perceived character offsets and turns them
 * into styled text for a label. highlightedSegments works on the boundaries from
 * detail::characterBoundaries, so an index selects a whole character however many UTF-16 units it
 * spans. The label builds its segments once in the constructor and sets its text from them.
 */
#include "Forgekit/ui/HighlightedText.h"

#include "Forgekit/Extensions/TextHelpers.h"

#include <algorithm>

namespace forgekit {

std::vector<TextSegment> highlightedSegments(const QString& text, std::vector<int> indices) {
    const std::vector<qsizetype> bounds = detail::characterBoundaries(text);
    // n counts characters: the code reads bounds[i + 1] as the end of character i, so the list
    // holds one entry more than there are characters.
    const int n = static_cast<int>(bounds.size()) - 1;
    // Filtering, then sorting and de-duplicating, gives the strictly increasing list the walk
    // below needs. For {3, 1, 3, 9} in a 5-character text it leaves {1, 3}.
    std::erase_if(indices, [n](int i) { return i < 0 || i >= n; });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    std::vector<TextSegment> segments;
    // At most one plain run before each mark, plus one after the last.
    segments.reserve(2 * indices.size() + 1);
    const auto plain = [&](int from, int to) {
        if (from < to)
            segments.push_back({text.mid(bounds[from], bounds[to] - bounds[from]), false});
    };
    const auto mark = [&](int i) {
        segments.push_back({text.mid(bounds[i], bounds[i + 1] - bounds[i]), true});
    };
    if (indices.empty()) {
        plain(0, n);
        return segments;
    }
    // Each offset closes the plain run before it; the last one also gives the rest of the text.
    int cursor = 0;
    for (const int i : indices) {
        plain(cursor, i);
        mark(i);
        cursor = i + 1;
    }
    plain(cursor, n);
    return segments;
}

StyledText highlightedStyledText(const std::vector<TextSegment>& segments, const Color& highlightColor) {
    StyledText text;
    for (const TextSegment& segment : segments)
        text += segment.highlighted ? StyledText(segment.text).foregroundColor(highlightColor)
                                    : StyledText(segment.text);
    return text;
}

HighlightedText::HighlightedText(QString text, std::vector<int> indices, Color highlightColor,
                                 QWidget* parent)
    : StyledTextLabel({}, parent)
    , m_plainText(std::move(text))
    , m_segments(highlightedSegments(m_plainText, std::move(indices)))
    , m_highlightColor(std::move(highlightColor)) {
    setObjectName(QStringLiteral("highlightedText"));
    setText(highlightedStyledText(m_segments, m_highlightColor));
}

} // namespace forgekit
