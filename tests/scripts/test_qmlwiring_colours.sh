#!/usr/bin/env bash
# The colour part of the wiring check against a small checkout: colours in Theme.qml and names of
# it pass, and so do the literals its list allows; a new literal of each form in a document or a
# script fails, as do a second listed literal in the same file and a listed literal that is gone.
# Usage: test_qmlwiring_colours.sh SCRIPTS_DIR
set -uo pipefail
check="$(cd "$1" && pwd)/test_qmlwiring.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && git init -q . || exit 2
mkdir -p Korvane/pages Korvane/utils tests/scripts
printf 'main-lines 10\n' >tests/scripts/qmlwiring-pending.txt
printf 'import QtQuick\nItem {}\n' >Korvane/main.qml
printf '"Korvane/Theme 1.0"\n' >types.qmltypes
cat >Korvane/Theme.qml <<'QML'
pragma Singleton
import QtQuick
QtObject {
    readonly property color warning: "#f59e0b"
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.5)
}
QML
cat >Korvane/pages/Part.qml <<'QML'
import QtQuick
Rectangle {
    color: Theme.warning
    border.color: Theme.tint(Theme.warning, 0.2)
    // "#1a" and #abcdef in a text that is no colour: "تیکت #12"
    property string tag: "#hashtag"
}
QML
printf '.pragma library\nfunction level(n) { return n > 5 ? "#9C27B0" : "#4CAF50" }\n' >Korvane/utils/View.js
printf 'Korvane/utils/View.js #9c27b0\nKorvane/utils/View.js #4CAF50\n' >tests/scripts/qmlwiring-colours.txt
bash "$check" "$work" "$work/types.qmltypes" >/dev/null || {
    echo "a checkout with colours only in Theme.qml, by name or listed failed:"
    bash "$check" "$work" "$work/types.qmltypes"
    exit 1
}
faults=0
for line in 'color: "#22c55e"' 'color: "#FFF"' "color: '#80FFFFFF'" 'color: ok ? Theme.warning : "#DC2626"' \
            'color: Qt.rgba(1, 1, 1, 0.85)' 'color: Qt.rgba (0.5, 0.5, 0.5, 1)' 'color: Qt.hsla(0.5, 0.5, 0.5, 1)' \
            'color: Qt.rgb(1, 0, 0)'; do
    printf 'import QtQuick\nRectangle {\n    %s\n}\n' "$line" >Korvane/pages/New.qml
    if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
        echo "not caught: $line in a new document (untracked)"
        faults=1
    fi
    rm -f Korvane/pages/New.qml
done
printf 'function warn() { return "#b45309" }\n' >Korvane/utils/Other.js
if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
    echo "not caught: a colour literal in a script"
    faults=1
fi
rm -f Korvane/utils/Other.js
# A second one of a listed literal in the listed file.
printf 'function again() { return "#4CAF50" }\n' >>Korvane/utils/View.js
if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
    echo "not caught: a listed literal written twice in a file listed for one"
    faults=1
fi
# A listed literal replaced by a name: the list must shrink with it.
printf '.pragma library\nfunction level(n) { return n > 5 ? "#9C27B0" : "" }\n' >Korvane/utils/View.js
if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
    echo "not caught: a listed literal that is gone"
    faults=1
fi
[ $faults -eq 0 ] && echo "the check fails on every new colour literal outside Theme.qml and on a list longer than the literals"
exit $faults
