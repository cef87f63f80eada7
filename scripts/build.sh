#!/usr/bin/env bash
# Configures and builds into ./build (or $KORVANE_BUILD_DIR) with Ninja and ccache: the targets
# given (scripts/build.sh appKorvane builds what the program runs), or everything.
# A new build folder takes KORVANE_BUILD_TYPE (default RelWithDebInfo) and KORVANE_DEBUG_INFO
# (full, the default, or lines: file and line only, as CI builds); a folder keeps what it was
# made with.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_BUILD_DIR:-$root/build}
# A base directory lets a fresh clone in another folder reuse the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KORVANE_BUILD_TYPE:-RelWithDebInfo} \
        -DKORVANE_DEBUG_INFO=${KORVANE_DEBUG_INFO:-full}
fi
# Ninja starts no new job while the load is above twice the core count (KORVANE_BUILD_LOAD, when
# set), so that several builds on one machine share it instead of thrashing.
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}" -- -l "${KORVANE_BUILD_LOAD:-$(( $(nproc) * 2 ))}"
