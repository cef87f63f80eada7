#!/usr/bin/env bash
# Fails on the shapes that hide a concern: a source file of the program (.cpp, .h, .qml, .js)
# over 1,000 lines, a C++ function over 150 lines, and a class whose member functions are
# defined in a .cpp that is not its own. A class's own .cpp is the one beside the header that
# declares it (or the .cpp that declares it); a .cpp with no header of its own may hold the
# members of a class of its module's shared header, as long as no other .cpp holds some too.
# The functions and classes are read by universal-ctags, with each definition's first and last
# line. The tests, benchmarks and fuzz targets are not checked.
# Usage: test_sizes.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
readonly most_lines=1000 most_function_lines=150

ctags --version 2>/dev/null | grep -q '^Universal Ctags' || {
    echo "universal-ctags is needed (scripts/install-deps.sh brings it)"
    exit 2
}

mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.qml' '*.js' |
    grep -vE '^(tests|bench|fuzz|deps|build[^/]*)/' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
failures=0

long_files=$(printf '%s\0' "${sources[@]}" | xargs -0 -r wc -l | awk -v most=$most_lines '$2 != "total" && $1 > most')
if [ -n "$long_files" ]; then
    echo "Files over $most_lines lines (split the concern into parts of its own):"
    echo "$long_files" | sed 's/^ */  /'
    failures=$((failures + 1))
fi

# path, first line, last line, kind, kind of scope, scope, name: one line per function and class.
tags=$(printf '%s\n' "${sources[@]}" | grep -E '\.(cpp|h)$' |
    ctags --language-force=c++ --kinds-c++=fcs --fields=+neZ -x -L - \
        --_xformat='%{input}	%{line}	%{end}	%{kind}	%{scopeKind}	%{scope}	%{name}' 2>/dev/null)

long_functions=$(awk -F'\t' -v most=$most_function_lines '
    $4 == "function" && $3 != "" && $7 !~ /^__anon/ && $3 - $2 + 1 > most {
        printf "  %s:%s: %s%s%s (%d lines)\n", $1, $2, $6, ($6 == "" ? "" : "::"), $7, $3 - $2 + 1
    }' <<<"$tags")
if [ -n "$long_functions" ]; then
    echo "Functions over $most_function_lines lines:"
    echo "$long_functions"
    failures=$((failures + 1))
fi

# The name of a class in an anonymous namespace is the file's own: ctags numbers those
# namespaces per file, so the file is part of the key.
misplaced=$(awk -F'\t' -v listed="$(printf '%s\n' "${sources[@]}")" '
    function key(file, name) { return name ~ /__anon/ ? file "|" name : name }
    function stem(path) { sub(/\.(cpp|h)$/, "", path); return path }
    BEGIN { n = split(listed, all, "\n"); for (i = 1; i <= n; ++i) present[all[i]] = 1 }
    $4 == "class" || $4 == "struct" {
        k = key($1, $6 == "" ? $7 : $6 "::" $7)
        declared[k] = declared[k] " " $1
        next
    }
    $4 == "function" && ($5 == "class" || $5 == "struct") && $1 ~ /\.cpp$/ {
        k = key($1, $6)
        if (!(k SUBSEP $1 in defined)) { defined[k, $1] = $2; files[k] = files[k] " " $1 }
        where[++count] = $1 "\t" $2 "\t" k "\t" $6 "::" $7
    }
    END {
        for (i = 1; i <= count; ++i) {
            split(where[i], w, "\t"); file = w[1]; k = w[3]
            # A scope ctags knows no class of (a namespace it took for one) is not judged.
            if (!(k in declared)) continue
            home = 0; m = split(declared[k], homes, " ")
            for (j = 1; j <= m; ++j) if (stem(homes[j]) == stem(file)) home = 1
            if (!home && (stem(file) ".h") in present) {
                printf "  %s:%s: %s is declared in%s, not in this file'"'"'s header\n", file, w[2], w[4], declared[k]
                continue
            }
            if (split(files[k], spread, " ") > 1 && !(k in told)) {
                told[k] = 1
                printf "  %s: its members are defined in%s\n", k, files[k]
            }
        }
    }' <<<"$tags")
if [ -n "$misplaced" ]; then
    echo "Members of a class defined outside its own .cpp (a part gets a file pair and a class of its own):"
    echo "$misplaced"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] || exit 1
echo "${#sources[@]} files within $most_lines lines, every function within $most_function_lines, every class in its own .cpp"
