#!/usr/bin/env bash
# test_sizes.sh against small made-up trees: a long file, a long function and a class's members
# in another class's .cpp or spread over two fail, named; the shapes the program has pass.
# Usage: test_sizes_cases.sh SOURCE_DIR
set -u
script=$1/tests/scripts/test_sizes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

lines() { # count, text: the text on that many lines
    for ((i = 0; i < $1; ++i)); do echo "$2"; done
}
function_of() { # name, lines in all
    printf 'int %s()\n{\n    int a = 0;\n' "$1"
    lines $(($2 - 4)) '    ++a;'
    printf '}\n'
}

# A face over one part, as the shop is.
tree() { # directory
    mkdir -p "$1/shop" "$1/tests"
    printf '#pragma once\nnamespace Shop {\nclass Cart\n{\npublic:\n    int size() const;\n};\n}\n' >"$1/shop/cart.h"
    printf '#include "cart.h"\nnamespace Shop {\nint Cart::size() const\n{\n    return 0;\n}\n}\n' >"$1/shop/cart.cpp"
    printf '#pragma once\nnamespace Shop {\nclass ShopService\n{\npublic:\n    int open();\n};\n}\n' \
        >"$1/shop/shopservice.h"
    printf '#include "shopservice.h"\nnamespace Shop {\nint ShopService::open()\n{\n    return 1;\n}\n}\n' \
        >"$1/shop/shopservice.cpp"
}

check() { # name, expected (pass, or the text the failure names), a function that changes the tree
    local dir="$work/$1" out rc
    tree "$dir"
    (cd "$dir" && $3)
    git -C "$dir" init -q && git -C "$dir" add -A
    out=$(bash "$script" "$dir" 2>&1)
    rc=$?
    if [ "$2" = pass ] && [ $rc -ne 0 ]; then
        echo "FAIL $1: refused: $out"
        failures=$((failures + 1))
    elif [ "$2" != pass ] && { [ $rc -ne 1 ] || ! grep -qF -- "$2" <<<"$out"; }; then
        echo "FAIL $1: not named ($2): $out"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

as_it_is() { :; }
long_cpp() { lines 1001 '// a note' >shop/notes.cpp; }
long_qml() { { echo 'Item {'; lines 1000 '    // a note'; echo '}'; } >shop/Notes.qml; }
long_js() { lines 1001 '// a note' >shop/notes.js; }
long_test() { lines 1500 '// a note' >tests/tst_cart.cpp; }
thousand_lines() { lines 1000 '// a note' >shop/notes.cpp; }
long_function() { function_of total 151 >shop/totals.cpp; }
function_of_150() { function_of total 150 >shop/totals.cpp; }
long_function_in_test() { function_of total 400 >tests/tst_cart.cpp; }
# The face defines a member of its part.
member_in_face() { printf 'int Shop::Cart::count() const\n{\n    return 0;\n}\n' >>shop/shopservice.cpp; }
# A part's member in the .cpp of a second header that does not declare it.
member_in_neighbour() {
    printf '#pragma once\n' >shop/payments.h
    printf '#include "cart.h"\nnamespace Shop {\nint Cart::size() const\n{\n    return 1;\n}\n}\n' >shop/payments.cpp
}
# One header for a module's classes, each class's members in one .cpp without a header.
module_header() {
    printf '#pragma once\nclass Downloader\n{\n    int fetch();\n};\nclass Uploader\n{\n    int send();\n};\n' >shop/files.h
    printf '#include "files.h"\nint Downloader::fetch()\n{\n    return 0;\n}\n' >shop/download.cpp
    printf '#include "files.h"\nint Uploader::send()\n{\n    return 0;\n}\n' >shop/upload.cpp
}
# The same class's members spread over two .cpp files without headers.
spread_class() {
    module_header
    printf '#include "files.h"\nint Downloader::resume()\n{\n    return 0;\n}\n' >shop/resume.cpp
}
# A class of the .cpp's own, with a member defined below it.
local_class() {
    printf 'namespace {\nstruct Row\n{\n    int width() const;\n};\nint Row::width() const\n{\n    return 0;\n}\n}\n' \
        >shop/rows.cpp
    cp shop/rows.cpp shop/lines.cpp
}

check as-it-is pass as_it_is
check long-cpp "shop/notes.cpp" long_cpp
check long-qml "shop/Notes.qml" long_qml
check long-js "shop/notes.js" long_js
check long-file-in-tests pass long_test
check file-of-1000-lines pass thousand_lines
check long-function "shop/totals.cpp:1: total (151 lines)" long_function
check function-of-150-lines pass function_of_150
check long-function-in-tests pass long_function_in_test
check member-in-face "shop/shopservice.cpp:8: Shop::Cart::count is declared in shop/cart.h" member_in_face
check member-in-neighbour "shop/payments.cpp:3: Shop::Cart::size is declared in shop/cart.h" member_in_neighbour
check module-header pass module_header
check spread-class "Downloader: its members are defined in" spread_class
check local-classes pass local_class

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
