#!/usr/bin/env bash
# Fails, listing the files, when a tracked C++ file differs from what the repository's
# .clang-format makes of it. Debian 12's clang-format (14) is the reference version.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tracked files in a checkout; in a source tree without git (an unpacked release), the same
# sources found on disk, build trees left out.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
                             -print | sed 's|^\./||' | sort)
fi
if ((${#files[@]} == 0)); then
    echo "format: no C++ files found to check" >&2
    exit 1
fi
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
    echo "not formatted (run: clang-format -i FILE):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format has them"
