#!/usr/bin/env bash
# Fails on every read of the wall clock outside base/: time enters the program through
# base/clock.h (Clock::system() or the clock a part is given), so that a test can set it.
# The tests, benchmarks and fuzz targets are not checked.
# Usage: test_clockreads.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2

reads=$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' |
        grep -vE "^(base|tests|bench|fuzz|deps|build)/" |
        xargs -r grep -nE '\b(QDateTime::current[A-Za-z]*|QDate::currentDate|QTime::currentTime)\b' /dev/null)
if [ -n "$reads" ]; then
    echo "These read the wall clock instead of going through base/clock.h:"
    echo "$reads" | sed 's/^/  /'
    exit 1
fi
echo "no source outside base/ reads the wall clock itself"
