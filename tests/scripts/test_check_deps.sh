#!/usr/bin/env bash
# The set-up check against made-up package lists: a list that lacks a package the
# configure step used must fail and name it; an unusable list is a usage error.
# Usage: test_check_deps.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
check="$src/scripts/check-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

real_list() {
    sed -n '/^packages=(/,/^)/p' "$src/scripts/install-deps.sh" | sed '1d;$d' | sed 's/#.*//' |
        tr -s ' \t' '\n' | grep -v '^$'
}

expect() { # name, wanted exit code, wanted text ('' for none), list file
    local name=$1 want=$2 text=$3 list=$4 out rc
    out=$("$check" --packages "$list" "$build" 2>&1); rc=$?
    if [ "$rc" -ne "$want" ] || { [ -n "$text" ] && ! grep -qx "  $text" <<<"$out"; }; then
        echo "FAIL: $name: exit $rc (wanted $want)"; echo "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "PASS: $name"; passed=$((passed + 1))
    fi
}

# qt6-tools-dev owns the LinguistTools package configuration that the configure step finds.
real_list | grep -vx 'qt6-tools-dev' > "$work/no-tools"
expect "a list without qt6-tools-dev names it" 1 qt6-tools-dev "$work/no-tools"
# qt6-websockets-dev owns the WebSockets package configuration; nothing else listed needs it.
real_list | grep -vx 'qt6-websockets-dev' > "$work/no-websockets"
expect "a list without qt6-websockets-dev names it" 1 qt6-websockets-dev "$work/no-websockets"
: > "$work/empty"
expect "an empty list is a usage error" 2 "" "$work/empty"
echo "nothing-of-that-name-xyz" > "$work/unknown"
expect "a list apt does not know is a usage error" 2 "" "$work/unknown"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
