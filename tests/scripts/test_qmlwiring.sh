#!/usr/bin/env bash
# Fails where the window's documents reach what they share in an untyped way: the window passed
# down as `appRoot`, its `external_` / `exported_` handles, context properties instead of the
# module's singletons, a `typeof X === "undefined"` guard for a type the module registers, and a
# main.qml grown past its limit, and a `property var` that holds a page, a controller, a monitor, a
# host or the navigation (its parts take such an object as a typed property, which qmllint checks
# at every read). The files not yet moved to the typed homes are listed in qmlwiring-pending.txt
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

for file in $documents $window_cpp; do
    [ -n "${pending[$file]+x}" ] && continue
    while IFS= read -r hit; do
        faults+=("$file:$hit")
    done < <(grep -nowE '(external|exported)_[A-Za-z0-9_]+|appRoot' "$file" | sort -u -t: -k2,2)
done

# Context properties: none in the program; in the tests none under the names the module's
# singletons replaced (a rig registers its stand-ins as the singletons).
for file in $(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^tests/\|^build/'); do
    while IFS= read -r hit; do faults+=("$file:$hit (a context property)"); done \
        < <(grep -nw 'setContextProperty\|setContextProperties' "$file")
done
replaced='appAuth|AppController|StartupManager|Clipboard|calendarHelper'
for file in $(git ls-files -co --exclude-standard -- 'tests/*.cpp' 'tests/*.h'); do
    while IFS= read -r hit; do faults+=("$file:$hit (a singleton published as a context property)"); done \
        < <(grep -nE "(setContextProperty|publish)\(QStringLiteral\(\"($replaced)\"\)" "$file")
done

# A guard for a registered type: the names the module exports (its C++ types and singletons and
# its documents) and the old context properties.
if [ ! -f "$qmltypes" ]; then
    faults+=("$qmltypes: the module's type information is missing")
else
    names=$( (grep -oE '"Korvane/[A-Za-z0-9_]+ ' "$qmltypes" | sed -E 's#"Korvane/([A-Za-z0-9_]+) #\1#'
              for doc in $(git ls-files -- 'Korvane/*.qml'); do basename "$doc" .qml; done
              tr '|' '\n' <<< "$replaced") | sort -u | paste -sd '|')
    for file in $documents; do
        while IFS= read -r hit; do faults+=("$file:$hit (a guard for a registered type)"); done \
            < <(grep -nE "typeof +\(?($names)\)? *[!=]==? *[\"']undefined[\"']" "$file")
    done
fi

# Untyped seams: `property var` of a page, controller, monitor, host or navigation, by its name;
# the list holds one line per declaration still allowed.
seams_file=tests/scripts/qmlwiring-seams.txt
declare -A listed_seams=()
listed_total=0
if [ -f "$seams_file" ]; then
    while read -r file name; do
        case "$file" in ''|'#'*) continue ;; esac
        listed_seams["$file $name"]=$(( ${listed_seams["$file $name"]:-0} + 1 ))
        listed_total=$((listed_total + 1))
    done < "$seams_file"
fi
seam_names='(page|pageRef|controller|monitor|host|navigation|tabBarRef|[A-Za-z0-9_]*(Page|PageRef|Controller|Monitor|Host|Navigation))'
declare -A found_seams=()
for file in $(git ls-files -co --exclude-standard -- 'Korvane/*.qml'); do
    while IFS=: read -r line name; do
        seam="$file $name"
        found_seams[$seam]=$(( ${found_seams[$seam]:-0} + 1 ))
        [ "${found_seams[$seam]}" -le "${listed_seams[$seam]:-0}" ] ||
            faults+=("$file:$line: property var $name (an untyped seam: give it the type of what it holds)")
    done < <(grep -noE "^[[:space:]]*((required|readonly|default) +)*property +var +$seam_names\b" "$file" |
             sed -E 's/^([0-9]+):.*property +var +([A-Za-z0-9_]+).*/\1:\2/')
done
for seam in "${!listed_seams[@]}"; do
    [ "${found_seams[$seam]:-0}" -ge "${listed_seams[$seam]}" ] ||
        faults+=("$seams_file: $seam is listed ${listed_seams[$seam]} times, found ${found_seams[$seam]:-0}: take the typed ones off")
done

# Colours: the documents and scripts of the module take theirs from Theme.qml by name, so that a
# palette change reaches every surface and a warning cannot be drawn in the success green by a stray
# literal. A literal is a quoted "#rgb" to "#aarrggbb" or a Qt.rgba/rgb/hsla/hsva/hsl/hsv call; the
# ones a script library must still spell itself (it cannot reach the singleton) are listed, one
# line per literal, in qmlwiring-colours.txt, a list that only shrinks.
colours_file=tests/scripts/qmlwiring-colours.txt
declare -A listed_colours=()
listed_colours_total=0
if [ -f "$colours_file" ]; then
    while read -r file literal; do
        case "$file" in ''|'#'*) continue ;; esac
        key="$file ${literal,,}"
        listed_colours[$key]=$(( ${listed_colours[$key]:-0} + 1 ))
        listed_colours_total=$((listed_colours_total + 1))
    done < "$colours_file"
fi
declare -A found_colours=()
for file in $(git ls-files -co --exclude-standard -- 'Korvane/*.qml' 'Korvane/*.js'); do
    [ "$file" = Korvane/Theme.qml ] && continue
    while IFS=: read -r line literal; do
        key="$file ${literal,,}"
        found_colours[$key]=$(( ${found_colours[$key]:-0} + 1 ))
        [ "${found_colours[$key]}" -le "${listed_colours[$key]:-0}" ] ||
            faults+=("$file:$line: colour $literal (name it in Theme.qml and use the name)")
    done < <(grep -noE "[\"']#[0-9a-fA-F]{3,8}[\"']|Qt\.(rgba|rgb|hsla|hsva|hsl|hsv) *\(" "$file" |
             sed -E "s/^([0-9]+):[\"']?([^\"' (]+).*/\1:\2/")
done
for key in "${!listed_colours[@]}"; do
    [ "${found_colours[$key]:-0}" -ge "${listed_colours[$key]}" ] ||
        faults+=("$colours_file: $key is listed ${listed_colours[$key]} times, found ${found_colours[$key]:-0}: take the named ones off")
done

lines=$(wc -l < Korvane/main.qml)
[ "$lines" -le "$main_limit" ] || faults+=("Korvane/main.qml: $lines lines, more than $main_limit")

if [ "${#faults[@]}" -gt 0 ]; then
    printf '%s\n' "${faults[@]}"
    echo "${#faults[@]} untyped reaches into the window"
    exit 1
fi
echo "the window's wiring is typed (${#pending[@]} files still listed as pending, $listed_total untyped seams listed, $listed_colours_total colour literals listed, main.qml $lines lines)"
