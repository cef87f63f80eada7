#!/usr/bin/env bash
# Installs what is missing, builds what the program runs (the program, its window module and
# plugin, the bridge program), and starts Velmora.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh appKorvane
exec "${KORVANE_BUILD_DIR:-$(pwd)/build}/appKorvane" "$@"
