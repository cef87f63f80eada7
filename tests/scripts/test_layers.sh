#!/usr/bin/env bash
# Fails on every dependency between the source folders that runs against the layers: a folder
# may include and link only folders of a lower layer (and itself), never one beside it or above.
#   base < {platform, phones} < {shell, login, database, tirsana} < {botapi, tirsana-bridge}
#        < {members, moderation, shop, accounts} < {campaigns, session} < Korvane < program
# The tests, benchmarks and fuzz targets put several folders together and are not checked.
# Every folder with C++ sources must have a place here, so a new folder is placed on purpose.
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
# The CMake names of the folders' libraries, where they are not korvane_<folder>.
declare -A target=([korvane_ui]=Korvane [korvane_uiplugin]=Korvane [korvane_app]=program
                   [tirsana]=tirsana [tirsana_bridge]=tirsana-bridge)
for folder in "${!layer[@]}"; do
    [ -n "${target[korvane_$folder]+x}" ] || target[korvane_$folder]=$folder
done

faults=()
edge() { # from-folder to-folder where what
    local from=$1 to=$2
    [ "$from" = "$to" ] && return
    if [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
        faults+=("$3: $from (layer ${layer[$from]}) depends on $to (layer ${layer[$to]}) through $4")
    fi
}

files=$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
declare -A placeless=()
while IFS= read -r file; do
    [ -n "$file" ] || continue
    top=${file%%/*}
    [ "$top" = "$file" ] && continue
    [ -n "${unchecked[$top]+x}" ] && continue
    if [ -z "${layer[$top]+x}" ]; then
        placeless[$top]=1
        continue
    fi
    dir=$(dirname "$file")
    while IFS= read -r included; do
        [ -n "$included" ] || continue
        first=${included%%/*}
        if [ "$first" != "$included" ] && [ -n "${layer[$first]+x}" ] && [ -e "$first/${included#*/}" ]; then
            edge "$top" "$first" "$file" "\"$included\""
        elif [ ! -e "$dir/$included" ]; then
            # Found through another folder's include path: a dependency nobody sees.
            for other in "${!layer[@]}"; do
                if [ "$other" != "$top" ] && [ -e "$other/$included" ]; then
                    faults+=("$file: includes \"$included\" of $other/ without naming the folder")
                fi
            done
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done <<<"$files"

for folder in "${!placeless[@]}"; do
    faults+=("$folder/: a folder of sources with no place in the layers")
done

# What each folder's CMakeLists.txt links, by the libraries' CMake names.
for folder in "${!layer[@]}"; do
    lists=$folder/CMakeLists.txt
    [ -f "$lists" ] || continue
    while IFS= read -r name; do
        [ -n "${target[$name]+x}" ] && edge "$folder" "${target[$name]}" "$lists" "$name"
    done < <(sed 's/#.*//' "$lists" | grep -oE '\b(korvane_[a-z_]+|tirsana(_bridge)?)\b' | sort -u)
done

if [ ${#faults[@]} -gt 0 ]; then
    echo "These dependencies run against the layers:"
    printf '  %s\n' "${faults[@]}" | sort
    exit 1
fi
echo "every include and link between the source folders goes down the layers"
