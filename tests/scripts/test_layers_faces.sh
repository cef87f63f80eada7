#!/usr/bin/env bash
# test_layers.sh against small made-up trees: a part that includes its face fails the check in
# every form of include, while the face's own files and a face beside it pass.
# Usage: test_layers_faces.sh SOURCE_DIR
set -u
script=$1/tests/scripts/test_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A shop with its two faces (the service opens its bots) and one part, products.cpp, whose
# include line is the case.
tree() { # directory, products.cpp's include line
    mkdir -p "$1/shop"
    printf '#pragma once\n' >"$1/shop/shopservice.h"
    printf '#pragma once\n' >"$1/shop/shopbot.h"
    printf '#pragma once\n' >"$1/shop/products.h"
    printf '#include "shopservice.h"\n#include "shopbot.h"\n' >"$1/shop/shopservice.cpp"
    printf '#include "shop/shopbot.h"\n' >"$1/shop/shopbot.cpp"
    printf '#include "products.h"\n%s\n' "$2" >"$1/shop/products.cpp"
    git -C "$1" init -q && git -C "$1" add -A
}

check() { # name, include line, expected: pass or fail
    local dir="$work/$1" out
    tree "$dir" "$2"
    out=$(bash "$script" "$dir" 2>&1)
    local rc=$?
    if [ "$3" = pass ] && [ $rc -ne 0 ]; then
        echo "FAIL $1: refused: $out"
        failures=$((failures + 1))
    elif [ "$3" = fail ] && { [ $rc -eq 0 ] || ! grep -q "shop/products.cpp: a part of shop/ includes its face" <<<"$out"; }; then
        echo "FAIL $1: not named as a part including its face: $out"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

check plain-name '#include "shopservice.h"' fail
check folder-name '#include "shop/shopservice.h"' fail
check angle-brackets '#include <shop/shopservice.h>' fail
check other-face '#include "shopbot.h"' fail
check relative-path '#include "../shop/shopbot.h"' fail
check neighbour-part '#include "products.h"' pass
check no-include '' pass

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
