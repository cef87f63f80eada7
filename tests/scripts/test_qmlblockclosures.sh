#!/usr/bin/env bash
# Fails on a function of the window's documents whose compiled code makes a block context: a
# closure (a function or an arrow) that captures a `const` or `let` of a block (try, catch, if,
# a loop's body, a binding's or a handler's braces). Qt 6.4's JavaScript engine can meet such a
# context half made in a garbage collection once the function runs compiled (from its fourth
# call on), and the window crashes. The closure is made in a function of its own instead, which
# takes the values as arguments. The documents are compiled as the build compiles them, with the
# engine's own listing of the code it makes.
# Usage: test_qmlblockclosures.sh SOURCE_DIR QMLCACHEGEN
set -uo pipefail
source_dir=$1
qmlcachegen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lists "file:line: function" for every block context the compiled code of a document makes.
block_contexts() {
    local file=$1 shown=$2
    if ! QV4_SHOW_BYTECODE=1 "$qmlcachegen" "$file" -o "$work/out.qmlc" >"$work/listing.txt" 2>&1; then
        echo "$shown: does not compile"
        return
    fi
    awk -v file="$shown" '
        /^=== Bytecode for / { name = "?"; if (match($0, /"[^"]*"/)) name = substr($0, RSTART, RLENGTH); line = "?" }
        /^ +[0-9]+ +[0-9]+: / { line = $1 }
        /(PushBlockContext|CloneBlockContext)/ { print file ":" line ": " name }
    ' "$work/listing.txt" | uniq
}

# The listing must find the closure the rule is about, else the check would pass on anything.
cat >"$work/Sample.qml" <<'EOF'
import QtQml
QtObject {
    function load(rows) {
        try {
            const first = rows[0]
            return rows.filter(function(row) { return row !== first })
        } catch (e) {
            return []
        }
    }
}
EOF
if [ -z "$(block_contexts "$work/Sample.qml" Sample.qml)" ]; then
    echo "the compiler's listing no longer shows the block context of a sample closure: the check is broken" >&2
    exit 1
fi

faults=()
checked=0
cd "$source_dir" || exit 2
while IFS= read -r file; do
    checked=$((checked + 1))
    while IFS= read -r fault; do
        [ -n "$fault" ] && faults+=("$fault")
    done < <(block_contexts "$file" "$file")
done < <(find Korvane tests/Korvane \( -name '*.qml' -o -name '*.js' -o -name '*.mjs' \) | sort)

if [ "$checked" -eq 0 ]; then
    echo "no document was found: the search is broken" >&2
    exit 1
fi
if [ ${#faults[@]} -gt 0 ]; then
    echo "a closure captures a constant or variable of a block (make it in a function of its own):" >&2
    printf '%s\n' "${faults[@]}" >&2
    exit 1
fi
echo "no closure of the window's documents captures a block's constant or variable"
