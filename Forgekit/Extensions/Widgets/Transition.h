#pragma once

namespace forgekit {

/// The kinds of transition between a view's old and new content: the old content fades out, the new content
/// moves in over it, the new content pushes the old one out, or the old content moves away to reveal the new
/// one.
enum class TransitionType { fade, moveIn, push, reveal };
/// The side the moving content comes from.
enum class TransitionSubtype { fromRight, fromLeft, fromTop, fromBottom };

} // namespace forgekit
