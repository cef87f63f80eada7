#!/usr/bin/env bash
# Fails on every dependency between the source folders that runs against the layers: a folder
# may include and link only folders of a lower layer (and itself), never one beside it or above.
#   base < {platform, phones} < {shell, login, database, tirsana} < {botapi, tirsana-bridge}
#        < {members, moderation, shop, accounts} < {campaigns, session} < Korvane < program
# An include counts however it is written: "folder/x.h", <folder/x.h> (the root is on every
# library's include path) or a relative path that climbs into another folder. A link counts by
# every name that a folder's CMakeLists.txt files make (add_library, add_executable, a QML
# module and its plugin), read from those files, so a new library has its folder's place at once.
# The window's QML follows the same rule between its folders and modules: an import of a path
# ("../x.js", "/Korvane/utils/x.js", "parts") or of a module of this tree (Korvane.Feature) goes
# only to a folder of a lower QML layer or to its own.
# A part of a folder never includes the face it serves (the faces are listed below).
# The tests, benchmarks and fuzz targets put several folders together and are not checked; no
# source folder may depend on them. Every folder with C++ sources and every QML module must have
# a place here, so a new one is placed on purpose.
# Usage: test_layers.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2

declare -A layer=(
    [base]=0 [platform]=1 [phones]=1
    [shell]=2 [login]=2 [database]=2 [tirsana]=2
    [botapi]=3 [tirsana-bridge]=3
    [members]=4 [moderation]=4 [shop]=4 [accounts]=4
    [campaigns]=5 [session]=5 [Korvane]=6 [program]=7)
declare -A unchecked=([tests]=1 [bench]=1 [fuzz]=1 [deps]=1 [build]=1)
# Folders that put the others together: nothing of ours may lean on them.
declare -A harness=([tests]=1 [bench]=1 [fuzz]=1)

# The QML layers, by folder: a folder belongs to its longest listed ancestor, and its subfolders
# with it. A feature folder sits on the layer of the C++ library whose face it shows; the JavaScript
# libraries of utils/ lean on no back end; the window, its shared controls, dialogs and page
# documents are the module's top.
declare -A qml_layer=(
    [Korvane]=6
    [Korvane/utils]=0
    [Korvane/pages/accounts]=4 [Korvane/pages/inbox]=4 [Korvane/pages/members]=4
    [Korvane/pages/shop]=4 [Korvane/pages/admin]=4
    [Korvane/pages/campaign]=5)

faults=()
edge() { # from-folder to-folder where what
    local from=$1 to=$2
    [ "$from" = "$to" ] && return
    if [ -n "${harness[$to]+x}" ]; then
        faults+=("$3: $from depends on $to/, which only tests and tools may use, through $4")
    elif [ -n "${layer[$to]+x}" ] && [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
        faults+=("$3: $from (layer ${layer[$from]}) depends on $to (layer ${layer[$to]}) through $4")
    fi
}

# The path without "." and ".." steps, in path_out; "../" first when it leaves the root.
normalized() {
    local IFS=/ part
    local -a parts=() kept=()
    read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        case "$part" in
        "" | .) ;;
        ..) if [ ${#kept[@]} -gt 0 ] && [ "${kept[-1]}" != .. ]; then unset 'kept[-1]'; else kept+=(..); fi ;;
        *) kept+=("$part") ;;
        esac
    done
    path_out="${kept[*]}"
}

listed() { git ls-files --cached --others --exclude-standard "$@"; }

# ---- C++ includes ----
declare -A placeless=()
cpp_files=()
while IFS= read -r file; do
    top=${file%%/*}
    [ "$top" = "$file" ] && continue
    [ -n "${unchecked[$top]+x}" ] && continue
    if [ -z "${layer[$top]+x}" ]; then
        placeless[$top]=1
    else
        cpp_files+=("$file")
    fi
done < <(listed '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx' '*.mm')

# One pass over every file: "file<TAB>quote included" per include line.
while IFS=$'\t' read -r file quote included; do
    [ -n "$included" ] || continue
    top=${file%%/*}
    dir=${file%/*}
    where=
    if [[ "$included" == *..* || "$included" == ./* ]]; then
        normalized "$dir/$included"
        where=$path_out
        if [ ! -e "$where" ]; then
            normalized "$included"
            where=$path_out
        fi
        [ -e "$where" ] || where=
    elif [ "$quote" = '"' ] && [ -e "$dir/$included" ]; then
        continue
    elif [ -e "$included" ]; then
        where=$included
    fi
    if [ -n "$where" ]; then
        first=${where%%/*}
        [ "$first" != "$where" ] && edge "$top" "$first" "$file" "$quote$included"
        continue
    fi
    # Found through another folder's include path: a dependency nobody sees.
    for other in "${!layer[@]}"; do
        if [ "$other" != "$top" ] && [ -e "$other/$included" ]; then
            faults+=("$file: includes $quote$included of $other/ without naming the folder")
        fi
    done
done < <([ ${#cpp_files[@]} -gt 0 ] && printf '%s\0' "${cpp_files[@]}" | xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include' |
    sed -nE 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">].*/\1\t\2\t\3/p')

# A part never includes its face: the header of a face is included by the face's own files and
# by another face of its folder (the shop service opens its bots), never by the parts beneath it.
faces=(shop/shopservice shop/shopbot accounts/accountmanager moderation/commandhandler database/database
       campaigns/campaignmanager)
declare -A isFace=() faceOf=()
for face in "${faces[@]}"; do isFace[$face]=1; faceOf[${face%%/*}/${face##*/}.h]=$face; done
includeRe='["<]([^">]+)[">]'
folders=$(printf '%s\n' "${faces[@]%%/*}" | sort -u | paste -sd'|')
while IFS= read -r line; do
    file=${line%%:*}
    [[ ${line#*:} =~ $includeRe ]] || continue
    included=${BASH_REMATCH[1]}
    folder=${file%%/*}
    face=${faceOf[$folder/${included##*/}]-}
    [ -n "$face" ] || continue
    [ -n "${isFace[${file%.*}]+x}" ] && continue
    # The header as found beside the file or from the root, in either form of include.
    for candidate in "${file%/*}/$included" "$included"; do
        if [ -e "$candidate" ] && [ "$(realpath -m --relative-to=. "$candidate")" = "$face.h" ]; then
            faults+=("$file: a part of $folder/ includes its face $face.h")
            break
        fi
    done
done < <(printf '%s\n' "${cpp_files[@]}" | grep -E "^($folders)/[^/]+\.(cpp|h)\$" | tr '\n' '\0' |
         xargs -0 -r grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]')

for folder in "${!placeless[@]}"; do
    faults+=("$folder/: a folder of sources with no place in the layers")
done

# ---- links ----
# Every name a CMakeLists.txt makes, with the folder that makes it.
declare -A target=() modules=()
cmake_lists=$(listed 'CMakeLists.txt' '*/CMakeLists.txt')
while IFS= read -r lists; do
    folder=${lists%%/*}
    [ "$folder" = "$lists" ] && continue
    while read -r command name rest; do
        [[ "$name" == *'$'* ]] && continue # made by a function for its callers
        if [ -n "${target[$name]+x}" ] && [ "${target[$name]}" != "$folder" ]; then
            faults+=("$lists: makes $name, which ${target[$name]}/ makes too")
        fi
        target[$name]=$folder
        if [ "$command" = qt_add_qml_module ]; then
            target[${name}plugin]=$folder
            uri=$(grep -oE '\bURI[[:space:]]+[A-Za-z0-9_.]+' <<<"$rest" | awk '{print $2}')
            [ -n "$uri" ] && modules[$uri]=${lists%/*}
        fi
    done < <(sed 's/#.*//' "$lists" | tr '\n' ' ' | sed -E 's/\)/)\n/g' |
        sed -nE 's/.*\b(add_library|add_executable|qt_add_library|qt_add_executable|qt_add_plugin|qt_add_qml_module)[[:space:]]*\([[:space:]]*([^[:space:])]+)(.*)/\1 \2 \3/p')
done <<<"$cmake_lists"

# What each folder's CMakeLists.txt files name of those, linked or depended on.
while IFS= read -r lists; do
    folder=${lists%%/*}
    [ "$folder" = "$lists" ] && continue
    [ -n "${unchecked[$folder]+x}" ] && continue
    [ -n "${layer[$folder]+x}" ] || continue
    while IFS= read -r name; do
        [ -n "${target[$name]+x}" ] && edge "$folder" "${target[$name]}" "$lists" "$name"
    done < <(sed 's/#.*//' "$lists" | grep -oE '[A-Za-z0-9_.:+-]+' | sort -u)
done <<<"$cmake_lists"

# ---- QML imports ----
# The QML unit of a folder (its longest listed ancestor) in unit_out; empty when it has none.
qml_unit() {
    local path=$1
    unit_out=
    while :; do
        if [ -n "${qml_layer[$path]+x}" ]; then
            unit_out=$path
            return
        fi
        [ "$path" = "${path%/*}" ] && return
        path=${path%/*}
    done
}
# The URI of the module that holds a QML folder (the nearest ancestor that makes one) in module_out.
declare -A module_folder=()
for uri in "${!modules[@]}"; do module_folder[${modules[$uri]}]=$uri; done
module_of() {
    local path=$1
    module_out=
    while :; do
        if [ -n "${module_folder[$path]+x}" ]; then
            module_out=${module_folder[$path]}
            return
        fi
        [ "$path" = "${path%/*}" ] && return
        path=${path%/*}
    done
}
# A resource path of a module ("/Korvane/utils/x.js", "qrc:/…") as the path in the tree, in
# path_out; empty when no module holds it.
resource_path() {
    local path=${1#qrc:} best= uri prefix where=
    for uri in "${!modules[@]}"; do
        prefix="/${uri//.//}/"
        if [[ "$path" == "$prefix"* ]] && [ ${#prefix} -gt ${#best} ]; then
            best=$prefix
            where="${modules[$uri]}/${path#"$prefix"}"
        fi
    done
    path_out=
    [ -n "$best" ] && normalized "$where"
}
qml_edge() { # from-folder to-folder file what
    local from to
    qml_unit "$1"
    from=$unit_out
    qml_unit "$2"
    to=${unit_out:-$2}
    [ "$from" = "$to" ] && return
    if [ -z "${qml_layer[$to]+x}" ]; then
        faults+=("$3: imports $4 of $2/, a folder with no QML layer")
    elif [ "${qml_layer[$to]}" -ge "${qml_layer[$from]}" ]; then
        faults+=("$3: $from (QML layer ${qml_layer[$from]}) imports $to (QML layer ${qml_layer[$to]}) through $4")
    fi
}

for uri in "${!modules[@]}"; do
    folder=${modules[$uri]}
    top=${folder%%/*}
    [ -n "${unchecked[$top]+x}" ] && continue
    [ -n "${qml_layer[$folder]+x}" ] || faults+=("$folder/: the QML module $uri has no place in the QML layers")
done

declare -A qml_placeless=()
qml_files=()
while IFS= read -r file; do
    top=${file%%/*}
    [ "$top" = "$file" ] && continue
    [ -n "${unchecked[$top]+x}" ] && continue
    qml_unit "${file%/*}"
    if [ -z "$unit_out" ]; then
        qml_placeless[${file%/*}]=1
    else
        qml_files+=("$file")
    fi
done < <(listed '*.qml' '*.js' '*.mjs')

# One pass over every document: "file<TAB>what" per import line ("path" or a module's URI).
while IFS=$'\t' read -r file spec; do
    [ -n "$spec" ] || continue
    dir=${file%/*}
    if [[ "$spec" == \"* ]]; then
        path=${spec#\"}
        path=${path%\"}
        case "$path" in
        qrc:* | /*) resource_path "$path" ;;
        *:*) continue ;; # a URL outside the tree
        *) normalized "$dir/$path" ;;
        esac
        where=$path_out
        if [ -z "$where" ] || [ ! -e "$where" ]; then
            faults+=("$file: imports \"$path\", which names nothing in the tree")
            continue
        fi
        [ -d "$where" ] || where=${where%/*}
        qml_edge "$dir" "$where" "$file" "\"$path\""
    elif [ -n "${modules[$spec]+x}" ]; then
        module_of "$dir"
        [ "$spec" != "$module_out" ] && qml_edge "$dir" "${modules[$spec]}" "$file" "$spec"
    fi
done < <([ ${#qml_files[@]} -gt 0 ] && printf '%s\0' "${qml_files[@]}" | xargs -0 grep -HE '^[[:space:]]*\.?import[[:space:]]' |
    sed -nE 's/^([^:]+):[[:space:]]*\.?import[[:space:]]+("[^"]*"|[A-Za-z_][A-Za-z0-9_.]*).*/\1\t\2/p')

for folder in "${!qml_placeless[@]}"; do
    faults+=("$folder/: a folder of QML documents with no place in the QML layers")
done

if [ ${#faults[@]} -gt 0 ]; then
    echo "These dependencies run against the layers:"
    printf '  %s\n' "${faults[@]}" | sort -u
    exit 1
fi
echo "every include, link and QML import between the source folders goes down the layers"
