#!/usr/bin/env bash
# Fails on a dialog of the window that builds a button row of its own and does not name the
# button that Enter presses: the dialog frame finds the accept button only among the standard
# footer buttons, so such a dialog would take Enter from none of its fields. A dialog that only
# shows a list to act on, with no accept button at all, stands in the list below with its reason.
# Usage: test_qmlenter.sh SOURCE_DIR
set -uo pipefail
cd "$1/Korvane" || exit 2

# Dialogs without an accept button; Enter there presses only a focused button.
declare -A without_accept=(
    [./dialogs/grouped/GroupedMemberPresetImportHistoryDialog.qml]="a list of imports, each row with its own buttons"
)

faults=()
checked=0
for file in $(grep -rlE '^(AppDialog|InboxDialog|GroupedDialogFrame|GroupedConfirmFrame|AppFileDialog) \{' --include=*.qml . | sort); do
    grep -q 'AppButton {' "$file" || continue
    # The standard footer has an accepting button of its own.
    grep -qE 'standardButtons:.*Dialog\.(Ok|Save|Yes|Open|SaveAll|YesToAll|Apply|Retry|Close)' "$file" && continue
    checked=$((checked + 1))
    [ -n "${without_accept[$file]:-}" ] && continue
    name=$(grep -oE '^    defaultButton:[ \t]*[A-Za-z0-9_]+' "$file" | sed -E 's/.*:[ \t]*//')
    if [ -z "$name" ]; then
        faults+=("$file: a button row of its own and no defaultButton")
    elif ! grep -qE "(^|[{;])[ \t]*id:[ \t]*$name\b" "$file"; then
        faults+=("$file: defaultButton $name is no id of the document")
    fi
done

if [ "$checked" -eq 0 ]; then
    echo "no dialog with a button row of its own was found: the search is broken" >&2
    exit 1
fi
if [ ${#faults[@]} -gt 0 ]; then
    printf '%s\n' "${faults[@]}" >&2
    exit 1
fi
echo "every dialog with a button row of its own names the button Enter presses"
