#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format (.clang-format at the root) makes of
# it, and names the lines. Format a file with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # The tracked files and the new ones not ignored, as they are on disk.
    while IFS= read -r -d '' file; do
        [ -f "$file" ] && files+=("$file")
    done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(find app Forgekit platform Vandrel tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null)
fi

if [ ${#files[@]} -eq 0 ]; then
    echo "Format check: no C++ files found" >&2
    exit 1
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "Format check failed: run clang-format -i on the files named above." >&2
    exit 1
fi
echo "Format check passed: ${#files[@]} files."
