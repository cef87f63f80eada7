#!/usr/bin/env bash
# The set-up check against made-up package lists and made-up Qt folders: a list that lacks
# a package the configure step or the program at run time uses must fail and name it; a file
# the program loads at run time that is missing must fail and be named; an unusable list is a
# usage error.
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

# Variables for the check's environment (NAME=value), set by a case and emptied after it.
check_env=()

expect() { # name, wanted exit code, wanted lines ('' for none, else one a line), list file
    local name=$1 want=$2 text=$3 list=$4 out rc line absent=""
    out=$(env "${check_env[@]}" "$check" --packages "$list" "$build" 2>&1); rc=$?
    check_env=()
    if [ -n "$text" ]; then
        while read -r line; do
            grep -qxF "  $line" <<<"$out" || absent+="$line "
        done <<<"$text"
    fi
    if [ "$rc" -ne "$want" ] || [ -n "$absent" ]; then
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
# Qt's Persian translations are loaded at run time; only qt6-translations-l10n brings them.
real_list | grep -vx 'qt6-translations-l10n' > "$work/no-translations"
expect "a list without qt6-translations-l10n names it" 1 qt6-translations-l10n "$work/no-translations"
# The media viewer's player module is imported by one document and pulled in by nothing else.
real_list | grep -vx 'qml6-module-qtmultimedia' > "$work/no-multimedia"
expect "a list without qml6-module-qtmultimedia names it" 1 qml6-module-qtmultimedia "$work/no-multimedia"
# The emoji font is found through fontconfig and pulled in by nothing else listed.
real_list | grep -vx 'fonts-noto-color-emoji' > "$work/no-emoji"
expect "a list without fonts-noto-color-emoji names it" 1 fonts-noto-color-emoji "$work/no-emoji"

# Files the program loads at run time, missing from made-up Qt folders, are named: a Persian
# translation of Qt, the media back end's plugin, a QML module a document imports, and one that
# only another module's qmldir imports (the Material style's basic one), and the emoji font.
real_list > "$work/real"
qt_dir=/usr/lib/$(uname -m)-linux-gnu/qt6
mkdir -p "$work/translations" "$work/plugins" "$work/qml"
ln -s /usr/share/qt6/translations/qtbase_fa.qm /usr/share/qt6/translations/qtdeclarative_fa.qm "$work/translations/"
cp -rs "$qt_dir/qml/QtQuick" "$work/qml/"
rm -r "$work/qml/QtQuick/Controls/Basic"
# A fontconfig set-up that knows no font stands for a machine without an emoji font.
printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n' "$work/fontcache" \
    > "$work/fonts.conf"
check_env=("KORVANE_QT_TRANSLATIONS_DIR=$work/translations" "KORVANE_QT_PLUGINS_DIR=$work/plugins"
           "KORVANE_QT_QML_DIR=$work/qml" "FONTCONFIG_FILE=$work/fonts.conf")
expect "missing run-time files are named" 1 "$work/translations/qtmultimedia_fa.qm
$work/plugins/multimedia/libffmpegmediaplugin.so
$work/qml/QtMultimedia/qmldir
$work/qml/QtQuick/Controls/Basic/qmldir
a font with emoji (fontconfig finds none for U+1F389)" "$work/real"
: > "$work/empty"
expect "an empty list is a usage error" 2 "" "$work/empty"
echo "nothing-of-that-name-xyz" > "$work/unknown"
expect "a list apt does not know is a usage error" 2 "" "$work/unknown"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
