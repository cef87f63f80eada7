#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer (leak detection
# on) into ./build-sanitize and runs the whole test suite there, the Qt Quick tests included.
#   scripts/sanitize.sh [ctest arguments...]     e.g. scripts/sanitize.sh -R tirsana
# Leaks that lie inside Qt, FFmpeg or OpenSSL, not in our code, are named in
# scripts/sanitize-leaks.supp.
# Sanitized builds are heavy: KORVANE_SANITIZE_JOBS (default 4) bounds the build and the tests;
# KORVANE_SANITIZE_TARGETS (space-separated) builds only those targets, for a partial run with -R.
# A new build folder takes KORVANE_DEBUG_INFO as scripts/build.sh does (lines: stacks still name
# the file and line, at a fraction of the compile time and disk).
# One of the leaks named there is Qt 6.4's own: a Canvas (the campaign monitor's line and donut
# charts, the dashboard's chart) destroyed while its window stays open never frees the picture
# it painted, so each chart closed keeps its width × height × 4 bytes until the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_SANITIZE_BUILD_DIR:-$root/build-sanitize}
jobs=${KORVANE_SANITIZE_JOBS:-4}
export CCACHE_BASEDIR="$root"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_NOHASHDIR=1

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVANE_DEBUG_INFO=${KORVANE_DEBUG_INFO:-full} \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
targets=()
for t in ${KORVANE_SANITIZE_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$jobs" "${targets[@]}" -- -l "$(( $(nproc) * 2 ))"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"
