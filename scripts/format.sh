#!/usr/bin/env bash
# Applies .clang-format to every C++ source of the project; the test clang_format checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs -r clang-format -i
