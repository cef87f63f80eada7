#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest, then checks that
# nothing the build and the tests used here was installed by hand.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
build=${KORVANE_BUILD_DIR:-$(pwd)/build}
deps=0
./scripts/check-deps.sh "$build" || deps=$?
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")
exit "$deps"
