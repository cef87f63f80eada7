#!/usr/bin/env bash
# Installs what is missing, builds, and starts Velmora.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
exec "${KORVANE_BUILD_DIR:-$(pwd)/build}/appKorvane" "$@"
