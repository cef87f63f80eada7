#!/usr/bin/env bash
# The untyped-seam part of the wiring check against a small checkout: it passes the seams its
# list allows and typed ones, and fails on a new `property var` of each kind of seam, on a second
# one of a listed name in the same document, and on a listed seam that is gone.
# Usage: test_qmlwiring_seams.sh SCRIPTS_DIR
set -uo pipefail
check="$(cd "$1" && pwd)/test_qmlwiring.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && git init -q . || exit 2
mkdir -p Korvane/pages tests/scripts
printf 'main-lines 10\n' >tests/scripts/qmlwiring-pending.txt
printf 'import QtQuick\nItem {}\n' >Korvane/main.qml
printf '"Korvane/Theme 1.0"\n' >types.qmltypes
cat >Korvane/pages/Part.qml <<'QML'
import QtQuick
Item {
    required property var page
    property var pageRows: []
    property PartState state: null
    property var hostile
}
QML
printf 'Korvane/pages/Part.qml page\n' >tests/scripts/qmlwiring-seams.txt
bash "$check" "$work" "$work/types.qmltypes" >/dev/null || {
    echo "a checkout with only listed or typed seams failed"
    exit 1
}
faults=0
for declaration in 'property var controller' 'readonly property var monitor' 'property var host' \
                   'required property var campaignPage' 'property var shopAdminPageRef' \
                   'property var inboxController: null' 'property var navigation' 'property var chat: null' \
                   'property var selector' 'readonly property var _engine: BotSession.engine' \
                   'property var inboxState: null' 'property var targetWindow' 'property var messageActions: null' \
                   'required property var page'; do
    printf 'import QtQuick\nItem {\n    %s\n}\n' "$declaration" >Korvane/pages/New.qml
    [ "$declaration" = 'required property var page' ] && mv Korvane/pages/New.qml Korvane/pages/Part2.qml
    if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
        echo "not caught: $declaration in a new document (untracked)"
        faults=1
    fi
    rm -f Korvane/pages/New.qml Korvane/pages/Part2.qml
done
# A second seam of a listed name in the listed document.
sed -i 's/^    property var hostile$/    required property var page/' Korvane/pages/Part.qml
if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
    echo "not caught: a second property var page in a document listed for one"
    faults=1
fi
# The listed seam typed: the list must shrink with it.
sed -i 's/^    required property var page$/    required property PartState page/' Korvane/pages/Part.qml
if bash "$check" "$work" "$work/types.qmltypes" >/dev/null; then
    echo "not caught: a listed seam that is typed now"
    faults=1
fi
[ $faults -eq 0 ] && echo "the check fails on every new untyped seam and on a list longer than the seams"
exit $faults
