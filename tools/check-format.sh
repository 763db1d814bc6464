#!/usr/bin/env bash
# Checks that our own sources match the repository's .clang-format (clang-format 14, from Debian)
# and names every file that differs. With --fix, formats them in place instead.
#   bash tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v clang-format-14 > /dev/null; then
    echo "Installing: clang-format-14"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends clang-format-14
fi

mapfile -t files < <(git ls-files -- engine state editor display plugin tools tests bench |
    grep -E '\.(cpp|h|mm)$')

if [ "${1:-}" = "--fix" ]; then
    clang-format-14 -i "${files[@]}"
    exit 0
fi

different=()
for file in "${files[@]}"; do
    clang-format-14 --dry-run --Werror "$file" > /dev/null 2>&1 || different+=("$file")
done
if [ ${#different[@]} -gt 0 ]; then
    echo "These files differ from .clang-format (fix with: bash tools/check-format.sh --fix):"
    printf '  %s\n' "${different[@]}"
    exit 1
fi
echo "Formatting: all ${#files[@]} files match .clang-format"
