#pragma once

namespace testsupport {

// Stands in for the shortcuts tool: records each call's arguments in "calls" and prints the file that
// belongs to the call ("folders", "folder-<name>", or "all" without a folder).
inline constexpr const char* fakeShortcutsTool = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$*" >> "$here/calls"
if [ "$1" = list ] && [ "$2" = --folders ] && [ $# -eq 2 ]; then
    file="$here/folders"
elif [ "$1" = list ] && [ "$2" = --show-identifiers ] && [ "$3" = --folder-name ] && [ $# -eq 4 ]; then
    file="$here/folder-$4"
elif [ "$1" = list ] && [ "$2" = --show-identifiers ] && [ $# -eq 2 ]; then
    file="$here/all"
else
    exit 64
fi
[ -f "$file" ] && cat "$file"
exit 0
)";

} // namespace testsupport
