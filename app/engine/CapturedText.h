#pragma once

#include <QByteArray>
#include <QString>

namespace dawnbox {

/// The text of an item's captured output (or errors) as the window shows it and `StartupItem::stdoutText`
/// gives it: UTF-8, where each byte that is no part of a valid UTF-8 character shows as U+FFFD, and so does
/// a NUL byte; an incomplete character at the very end (a writer caught mid-way) is left out, for a later
/// reading to show whole. Never fails: output with a few stray bytes is still read.
QString decodeCapturedText(const QByteArray& bytes);

} // namespace dawnbox
