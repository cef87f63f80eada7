#!/usr/bin/env bash
# Fails where the window's documents reach what they share in an untyped way: the window passed
# down as `appRoot`, its `external_` / `exported_` handles, context properties instead of the
# module's singletons, a `typeof X === "undefined"` guard for a type the module registers, and a
# main.qml grown past its limit, and a `property var` that holds a page, a page's state or part, a
# controller, a monitor, a host, the navigation, an engine, a manager, a window or a dialog set (its
# parts take such an object as a typed property, which qmllint checks at every read). The files not yet moved to the typed homes are listed in qmlwiring-pending.txt
# beside this script (with main.qml's present limit), the untyped seams that remain in
# qmlwiring-seams.txt; and a colour spelt outside Theme.qml (the script libraries' remaining ones
# are in qmlwiring-colours.txt). The lists only shrink: a listed entry that is gone must leave.
# Usage: test_qmlwiring.sh SOURCE_DIR QMLTYPES_FILE
set -uo pipefail
cd "$1" || exit 2
qmltypes=$2
pending_file=tests/scripts/qmlwiring-pending.txt

declare -A pending=()
main_limit=399
if [ -f "$pending_file" ]; then
    while read -r first second; do
        case "$first" in
            ''|'#'*) ;;
            main-lines) main_limit=$second ;;
            *) pending[$first]=1 ;;
        esac
    done < "$pending_file"
fi

faults=()
documents=$(git ls-files -co --exclude-standard -- 'Korvane/*.qml' 'Korvane/*.js' 'tests/*.qml' 'tests/*.js')
window_cpp=$(git ls-files -co --exclude-standard -- 'program/*.cpp' 'program/*.h' 'tests/Korvane/*.cpp' \
    'tests/Korvane/*.h' 'tests/program/*.cpp' 'tests/program/*.h')

# Each search below reads all its files in one grep, which names the file before each hit
# ("file:line:..."): a grep a file would cost the check most of its time in starting them.
# Usage: search FILES... -- GREP_OPTIONS... (nothing found when no file is given)
search() {
    local files=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        files+=("$1")
        shift
    done
    shift
    [ ${#files[@]} -gt 0 ] || return 0
    grep -H "$@" -- "${files[@]}"
}

# Each name once a file, at its first line.
checked=()
for file in $documents $window_cpp; do
    [ -n "${pending[$file]+x}" ] || checked+=("$file")
done
while IFS= read -r hit; do
    faults+=("$hit")
done < <(search "${checked[@]}" -- -nowE '(external|exported)_[A-Za-z0-9_]+|appRoot' | sort -s -u -t: -k1,1 -k3,3)

# Context properties: none in the program; in the tests none under the names the module's
# singletons replaced (a rig registers its stand-ins as the singletons).
while IFS= read -r hit; do faults+=("$hit (a context property)"); done \
    < <(search $(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^tests/\|^build/') -- \
        -nw 'setContextProperty\|setContextProperties')
replaced='appAuth|AppController|StartupManager|Clipboard|calendarHelper'
while IFS= read -r hit; do faults+=("$hit (a singleton published as a context property)"); done \
    < <(search $(git ls-files -co --exclude-standard -- 'tests/*.cpp' 'tests/*.h') -- \
        -nE "(setContextProperty|publish)\(QStringLiteral\(\"($replaced)\"\)")

# A guard for a registered type: the names the module exports (its C++ types and singletons and
# its documents) and the old context properties.
if [ ! -f "$qmltypes" ]; then
    faults+=("$qmltypes: the module's type information is missing")
else
    names=$( (grep -oE '"Korvane/[A-Za-z0-9_]+ ' "$qmltypes" | sed -E 's#"Korvane/([A-Za-z0-9_]+) #\1#'
              git ls-files -- 'Korvane/*.qml' | sed 's#.*/##; s#\.qml$##'
              tr '|' '\n' <<< "$replaced") | sort -u | paste -sd '|')
    while IFS= read -r hit; do faults+=("$hit (a guard for a registered type)"); done \
        < <(search $documents -- -nE "typeof +\(?($names)\)? *[!=]==? *[\"']undefined[\"']")
fi

# Hits on stdin, "file:line:name", against a list of those still allowed (one line "file name" a
# hit; with "fold", names are compared in any case): a hit beyond its listed number is a fault,
# and so is a listed one that is gone. Sets listed_count.
# Usage: check_listed LIST fold|exact WHAT NEW_HINT GONE_HINT
check_listed() {
    local list=$1 fold=$2 what=$3 new_hint=$4 gone_hint=$5 file line name key
    local -A listed=() found=()
    listed_count=0
    if [ -f "$list" ]; then
        while read -r file name; do
            case "$file" in ''|'#'*) continue ;; esac
            [ "$fold" = fold ] && name=${name,,}
            listed["$file $name"]=$(( ${listed["$file $name"]:-0} + 1 ))
            listed_count=$((listed_count + 1))
        done < "$list"
    fi
    while IFS=: read -r file line name; do
        key="$file $name"
        [ "$fold" = fold ] && key="$file ${name,,}"
        found[$key]=$(( ${found[$key]:-0} + 1 ))
        [ "${found[$key]}" -le "${listed[$key]:-0}" ] || faults+=("$file:$line: $what $name ($new_hint)")
    done
    for key in "${!listed[@]}"; do
        [ "${found[$key]:-0}" -ge "${listed[$key]}" ] ||
            faults+=("$list: $key is listed ${listed[$key]} times, found ${found[$key]:-0}: $gone_hint")
    done
}

# Untyped seams: `property var` of a page, a page's state or part, a controller, monitor, host,
# navigation, engine, manager, window or dialog set, by its name; the list holds one line per
# declaration still allowed.
seam_names='(page|pageRef|controller|monitor|host|navigation|tabBarRef|chat|composer|contacts|selection|selector|'\
'dialogs|frame|owner|scheduler|card|manager|engine|_engine|botEngine|targetWindow|listModel|messageList|'\
'messageComposer|chatActions|messageActions|messageSelection|inboxContacts|inboxMedia|groupAdmin|groupSettings|'\
'accountChats|[A-Za-z0-9_]*(Page|PageRef|Controller|Monitor|Host|Navigation|State|Engine|Manager|Dialogs|Window|'\
'Composer|Selection|Selector))'
check_listed tests/scripts/qmlwiring-seams.txt exact "property var" \
    "an untyped seam: give it the type of what it holds" "take the typed ones off" < <(
    search $(git ls-files -co --exclude-standard -- 'Korvane/*.qml') -- \
        -noE "^[[:space:]]*((required|readonly|default) +)*property +var +$seam_names\b" |
        sed -E "s#^([^:]*):([0-9]+):.*property +var +([A-Za-z0-9_]+).*#\1:\2:\3#")
listed_total=$listed_count

# Colours: the documents and scripts of the module take theirs from Theme.qml by name, so that a
# palette change reaches every surface and a warning cannot be drawn in the success green by a stray
# literal. A literal is a quoted "#rgb" to "#aarrggbb" or a Qt.rgba/rgb/hsla/hsva/hsl/hsv call; the
# ones a script library must still spell itself (it cannot reach the singleton) are listed, one
# line per literal, in qmlwiring-colours.txt.
check_listed tests/scripts/qmlwiring-colours.txt fold colour \
    "name it in Theme.qml and use the name" "take the named ones off" < <(
    search $(git ls-files -co --exclude-standard -- 'Korvane/*.qml' 'Korvane/*.js' | grep -vx 'Korvane/Theme.qml') -- \
        -noE "[\"']#[0-9a-fA-F]{3,8}[\"']|Qt\.(rgba|rgb|hsla|hsva|hsl|hsv) *\(" |
        sed -E "s#^([^:]*):([0-9]+):[\"']?([^\"' (]+).*#\1:\2:\3#")
listed_colours_total=$listed_count

lines=$(wc -l < Korvane/main.qml)
[ "$lines" -le "$main_limit" ] || faults+=("Korvane/main.qml: $lines lines, more than $main_limit")

if [ "${#faults[@]}" -gt 0 ]; then
    printf '%s\n' "${faults[@]}"
    echo "${#faults[@]} untyped reaches into the window"
    exit 1
fi
echo "the window's wiring is typed (${#pending[@]} files still listed as pending, $listed_total untyped seams listed, $listed_colours_total colour literals listed, main.qml $lines lines)"
