#!/usr/bin/env bash
# The wall-clock check against a small checkout: it passes the reads of base/, the tests and the
# benchmarks, and fails on each kind of read in any other folder.
# Usage: test_clockreads_check.sh SCRIPTS_DIR
set -uo pipefail
check="$(cd "$1" && pwd)/test_clockreads.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && git init -q . || exit 2
mkdir -p base tests/x bench/x campaigns
echo 'qint64 f() { return QDateTime::currentMSecsSinceEpoch(); }' >base/clock.cpp
echo 'auto t = QDateTime::currentDateTimeUtc();' >tests/x/tst_x.cpp
echo 'auto t = QDateTime::currentSecsSinceEpoch();' >bench/x/bench_x.cpp
echo 'auto t = Clock::system()->nowUtc(); // QDateTimeish::current is no read' >campaigns/ok.cpp
bash "$check" "$work" >/dev/null || { echo "a checkout without reads outside base/ failed"; exit 1; }
faults=0
for read in 'QDateTime::currentDateTime()' 'QDateTime::currentMSecsSinceEpoch()' 'QDate::currentDate()' \
            'QTime::currentTime()' 'QDateTime::currentSecsSinceEpoch()'; do
    echo "auto t = $read;" >campaigns/new.h
    if bash "$check" "$work" >/dev/null; then
        echo "not caught: $read in campaigns/new.h (untracked)"
        faults=1
    fi
done
rm campaigns/new.h
[ $faults -eq 0 ] && echo "the check fails on every read outside base/"
exit $faults
