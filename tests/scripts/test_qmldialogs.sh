#!/usr/bin/env bash
# Lists every dialog, picker, dialog set and page member that the window's documents ask for by
# name, and fails on one that the document it is asked of does not declare (a property, an
# alias, a function or a signal). qmllint cannot see these: they are asked of the window passed
# down untyped, of a dialog set a Loader made, or of a page behind "item as Type".
# Usage: test_qmldialogs.sh SOURCE_DIR [--list]
set -uo pipefail
cd "$1/Korvane" || exit 2
list=${2:-}

# Where the document of a type is: Type.qml anywhere in the module.
declare -A document=()
while IFS= read -r file; do document[$(basename "$file" .qml)]=$file; done < <(find . -name '*.qml' -not -path './build/*')

declares() { # file name
    grep -qE "(property[ \t]+[A-Za-z0-9_.<>]+[ \t]+$2\b|function[ \t]+$2[ \t]*\(|signal[ \t]+$2\b|^[ \t]*id:[ \t]*$2\b)" "$1"
}

faults=()
asked=0
check() { # asking-file target-document name
    asked=$((asked + 1))
    [ -n "$list" ] && echo "$1 asks ${2#./} for $3"
    if [ ! -f "$2" ] || ! declares "$2" "$3"; then
        faults+=("$1: asks ${2#./} for $3, which it does not declare")
    fi
}

# Only a document that holds one of the forms below, even in a comment, can ask for a name; the
# others are left out at once instead of being read again for every form.
asking='\.(external|exported)_|_memberSet|memberDialogSet\(\)|_fileSet|fileDialogSet\(\)|_(admin|settings)Set\.|\bdialogs\.|as [A-Z][A-Za-z0-9_]+\)\.'
for file in $(find . -name '*.qml' -not -path './build/*' | sort | xargs -r grep -lE "$asking"); do
    code=$(sed -E 's#^[ \t]*//.*$##' "$file")
    # The window's handles, asked of the window itself.
    for name in $(grep -oE '\b(appRoot|root|r)\.(external|exported)_[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
        if [[ $name == exported_* ]]; then
            owner=$(grep -rlE "property[ \t]+alias[ \t]+$name\b" --include=*.qml . | grep -v '^./main.qml$' | head -1)
            check "$file" "${owner:-./main.qml}" "$name"
        fi
        check "$file" ./main.qml "$name"
    done
    # The dialog sets and what they hold.
    for pair in $(grep -oE '(_memberSet|memberDialogSet\(\))\.grouped\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
        check "$file" "${document[GroupedHistoryDialogs]}" "$pair"
    done
    for pair in $(grep -oE '(_memberSet|memberDialogSet\(\))\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
        check "$file" "${document[MemberDialogSet]}" "$pair"
    done
    for pair in $(grep -oE '(_fileSet|fileDialogSet\(\))\.files\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
        check "$file" "${document[FileOperationsDialogs]}" "$pair"
    done
    for pair in $(grep -oE '(_fileSet|fileDialogSet\(\))\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
        check "$file" "${document[FileDialogSet]}" "$pair"
    done
    for set in admin:AdminDialogSet settings:SettingsDialogSet; do
        for pair in $(grep -oE "_${set%%:*}Set\.[A-Za-z0-9_]+" <<< "$code" | sed -E 's/.*\.//' | sort -u); do
            check "$file" "${document[${set#*:}]}" "$pair"
        done
    done
    if [[ $file == ./dialogs/grouped/* ]]; then
        for pair in $(grep -oE '\bdialogs\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/.*\.//' | sort -u); do
            check "$file" "${document[GroupedHistoryDialogs]}" "$pair"
        done
    fi
    # A page or a set behind a cast: "(loader.item as Type).member".
    while IFS=' ' read -r type name; do
        [ -n "$type" ] || continue
        check "$file" "${document[$type]:-./$type.qml}" "$name"
    done < <(grep -oE 'as [A-Z][A-Za-z0-9_]+\)\.[A-Za-z0-9_]+' <<< "$code" | sed -E 's/^as ([A-Za-z0-9_]+)\)\.(.*)$/\1 \2/' | sort -u)
done

if [ "${#faults[@]}" -gt 0 ]; then
    printf '%s\n' "${faults[@]}"
    echo "${#faults[@]} of $asked names asked for do not exist"
    exit 1
fi
echo "all $asked dialogs, pickers and page members asked for by name exist"
