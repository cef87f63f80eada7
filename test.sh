#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test through CTest, then checks
# that nothing the build and the tests used here was installed by hand.
set -euo pipefail
cd "$(dirname "$0")"
# A build folder that this makes takes line tables only, unless KORVANE_DEBUG_INFO says
# otherwise: they name the line of a crash in a backtrace, and the variables that full debug
# information adds would cost a third of the build's time. A folder keeps what it was made with
# (one that ./run.sh made first keeps full debug information).
export KORVANE_DEBUG_INFO=${KORVANE_DEBUG_INFO:-lines}
./scripts/install-deps.sh
./scripts/build.sh
build=${KORVANE_BUILD_DIR:-$(pwd)/build}
deps=0
./scripts/check-deps.sh "$build" || deps=$?
export QT_QPA_PLATFORM=offscreen
# Two tests a core: the window and program tests spend most of their time waiting for the
# programs, timers and drawing they drive (one that takes two minutes of the clock takes half a
# minute of a core), so one a core would leave the cores idle. And one slot more: the own-includes
# check holds one for the whole run, its compilers at the lowest priority, taking what the tests
# leave of the cores.
(cd "$build" && ctest --output-on-failure --parallel "$(( $(nproc) * 2 + 1 ))" --timeout 300 "$@")
exit "$deps"
