#pragma once

#include <QVariantAnimation>

namespace forgekit {

/// The kinds of transition between a view's old and new content: the old content fades out, the new content
/// moves in over it, the new content pushes the old one out, or the old content moves away to reveal the new
/// one.
enum class TransitionType { fade, moveIn, push, reveal };
/// The side the moving content comes from.
enum class TransitionSubtype { fromRight, fromLeft, fromTop, fromBottom };

/// A transition between two states of a view: its progress runs from `startValue` to `endValue` (parts of
/// the whole transition, 0 to 1) along the easing curve, while the view draws `type` from `subtype`.
class TransitionAnimation : public QVariantAnimation {
public:
    using QVariantAnimation::QVariantAnimation;

    TransitionType type() const { return m_type; }
    void setType(TransitionType type) { m_type = type; }
    TransitionSubtype subtype() const { return m_subtype; }
    void setSubtype(TransitionSubtype subtype) { m_subtype = subtype; }

private:
    TransitionType m_type = TransitionType::fade;
    TransitionSubtype m_subtype = TransitionSubtype::fromLeft;
};

} // namespace forgekit
