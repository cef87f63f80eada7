#!/usr/bin/env bash
# Fails on every C++ source of the checkout that .clang-format would rewrite. One clang-format
# takes forty files at a time (a start for every file cost more than the checking); only a batch
# that fails is gone through again file by file, to name its files.
# Usage: test_format.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
bad=$(git ls-files '*.cpp' '*.h' 2>/dev/null |
      xargs -r -P "$(nproc)" -n 40 sh -c \
          'clang-format --dry-run --Werror "$@" >/dev/null 2>&1 && exit 0
           for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _)
if [ -n "$bad" ]; then
    echo "These files do not follow .clang-format (scripts/format.sh rewrites them):"
    echo "$bad" | sort | sed 's/^/  /'
    exit 1
fi
echo "every C++ source follows .clang-format"
