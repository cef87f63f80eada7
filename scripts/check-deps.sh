#!/usr/bin/env bash
# Fails when the build or the tests on this machine use a Debian package that
# scripts/install-deps.sh would not bring onto a fresh machine: neither listed there
# nor pulled in by what is listed. A package installed by hand otherwise makes a green
# run here and a red one on a new machine. What the program loads at run time, which ldd
# does not see, counts as used too: the media back end's plugin, Qt's Persian translations,
# the QML modules the documents import (with what their qmldir files import) and their
# plugins, and the font that draws emoji. Such a file that is missing here fails the check as well, named.
#
# Usage: scripts/check-deps.sh [--packages FILE] [BUILD_DIR]
#   --packages FILE   read the package list from FILE (one or more names a line, '#'
#                     comments) instead of the packages=(...) list of install-deps.sh
# KORVANE_QT_PLUGINS_DIR, KORVANE_QT_QML_DIR and KORVANE_QT_TRANSLATIONS_DIR name other
# folders of Qt's plugins, QML modules and translations (the check's own test uses them).
# Exit 0: nothing missing; 1: packages or run-time files missing (listed on standard
# output); 2: usage.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
list_file=""
build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --packages) list_file=${2:-}; shift 2 || { echo "usage: $0 [--packages FILE] [BUILD_DIR]" >&2; exit 2; } ;;
        -*) echo "usage: $0 [--packages FILE] [BUILD_DIR]" >&2; exit 2 ;;
        *) build=$1; shift ;;
    esac
done
build=${build:-${KORVANE_BUILD_DIR:-$top/build}}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "[check-deps] no configured build in $build" >&2
    exit 2
fi

if [ -n "$list_file" ]; then
    listed=$(sed 's/#.*//' "$list_file" | tr -s ' \t' '\n' | grep -v '^$')
else
    listed=$(sed -n '/^packages=(/,/^)/p' scripts/install-deps.sh | sed '1d;$d' | sed 's/#.*//' |
             tr -s ' \t' '\n' | grep -v '^$')
fi
if [ -z "$listed" ]; then
    echo "[check-deps] the package list is empty" >&2
    exit 2
fi

# Everything the listed packages bring along (recommends are not installed by install-deps.sh).
# Virtual packages show as "<name>"; the real package that provides one is listed beside it.
closure_of() {
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $listed 2>/dev/null |
        grep -E '^[a-z0-9]' | sed 's/:any$//' | sort -u
}
closure=$(closure_of)
# A machine whose package lists were cleaned knows no package at all until they are read again.
if [ -z "$closure" ] && [ -z "$list_file" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 && closure=$(closure_of)
fi
if [ -z "$closure" ]; then
    echo "[check-deps] apt-cache knows none of the listed packages (run apt-get update?)" >&2
    exit 2
fi

# What the program loads at run time. The media back end is the one the program chooses for
# itself (platform/mediabackend.h); it is FFmpeg, which needs no plugins of its own beyond Qt's.
qt_dir=/usr/lib/$(uname -m)-linux-gnu/qt6
plugins_dir=${KORVANE_QT_PLUGINS_DIR:-$qt_dir/plugins}
qml_dir=${KORVANE_QT_QML_DIR:-$qt_dir/qml}
translations_dir=${KORVANE_QT_TRANSLATIONS_DIR:-/usr/share/qt6/translations}
media_backend=$(sed -n 's/.*kMediaBackend\[\] = "\([A-Za-z0-9_]*\)".*/\1/p' platform/mediabackend.h)
if [ -z "$media_backend" ]; then
    echo "[check-deps] platform/mediabackend.h names no media back end" >&2
    exit 2
fi
runtime_wanted=("$plugins_dir/multimedia/lib${media_backend}mediaplugin.so")
for name in qtbase qtdeclarative qtmultimedia; do
    runtime_wanted+=("$translations_dir/${name}_fa.qm")
done
# The modules the documents and the QML tests import, the style the start-up sets, and what
# their qmldir files import or depend on (optional imports aside), each with its plugin.
modules=$( (grep -rhoE '^\s*import\s+[A-Za-z][A-Za-z0-9_.]*' "$top/Korvane" "$top/tests" 2>/dev/null |
            awk '{print $2}'; echo QtQuick.Controls.Material) | grep -v '^Korvane\(\.\|$\)' | sort -u)
seen=" "
while [ -n "$modules" ]; do
    next=""
    for m in $modules; do
        case "$seen" in *" $m "*) continue ;; esac
        seen+="$m "
        qmldir=$qml_dir/${m//.//}/qmldir
        runtime_wanted+=("$qmldir")
        [ -f "$qmldir" ] || continue
        for plugin in $(awk '$1 == "plugin" {print $2} $1 == "optional" && $2 == "plugin" {print $3}' "$qmldir"); do
            [ -f "${qmldir%/qmldir}/lib$plugin.so" ] && runtime_wanted+=("${qmldir%/qmldir}/lib$plugin.so")
        done
        next+=" $(awk '($1 == "import" || $1 == "depends") {print $2} $1 == "default" && $2 == "import" {print $3}' "$qmldir")"
    done
    modules=$next
done
runtime_found=()
runtime_missing=()
for f in "${runtime_wanted[@]}"; do
    if [ -f "$f" ]; then runtime_found+=("$f"); else runtime_missing+=("$f"); fi
done
# The emoji in texts and hints come from whichever font fontconfig finds for them, as a
# fallback behind the interface's own font; without one they are drawn as nothing.
emoji_fonts=$(fc-list ':charset=1f389' file 2>/dev/null | sed 's/: *$//' | sort -u)
if [ -n "$emoji_fonts" ]; then
    while read -r f; do runtime_found+=("$f"); done <<<"$emoji_fonts"
else
    runtime_missing+=("a font with emoji (fontconfig finds none for U+1F389)")
fi

used_files() {
    # CMake package configurations found by the configure step.
    grep -E '^[A-Za-z0-9_]+_DIR:PATH=/' "$build/CMakeCache.txt" | sed 's/^[^=]*=//' | sort -u |
        while read -r d; do
            ls "$d"/*Config.cmake "$d"/*-config.cmake 2>/dev/null | head -1
        done
    # Shared libraries that the built programs and tests load.
    # ldd is slow, and most tests need the same libraries. What a library loads does not depend
    # on the program that needs it, only on the folders that program names for the search (its
    # run path): of the programs, those that together name each direct need under each run path
    # once are enough, the ones with the most needs first.
    find "$build" -type f -perm -u+x \( -name appKorvane -o -name tirsana-bridge -o -name 'tst_*' \
             -o -name 'bench_*' -o -name 'fuzz_*' \) -not -name '*.*' 2>/dev/null |
        xargs -r readelf -d 2>/dev/null |
        awk 'function put() { if (f) print n, needs, f }
             /^File: / {put(); f = $2; n = 0; needs = ""; path = ""}
             /\((RUNPATH|RPATH)\)/ {path = $NF}
             /NEEDED/ {n++; needs = needs " " path $NF}
             END {put()}' |
        sort -k1,1nr | awk '{for (i = 2; i < NF; i++) if (!($i in seen)) {print $NF; break}
                             for (i = 2; i < NF; i++) seen[$i] = 1}' |
        xargs -r ldd 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u
    # What is loaded at run time, and the libraries its plugins load.
    printf '%s\n' "${runtime_found[@]}"
    printf '%s\n' "${runtime_found[@]}" | grep '\.so$' |
        xargs -r ldd 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u
    # Programs the build and the tests run.
    for tool in cmake ninja ccache pkg-config qmllint sqlite3 openssl rsvg-convert; do
        p=$(command -v "$tool" 2>/dev/null) && readlink -f "$p"
    done
    [ -x /usr/lib/qt6/bin/qmllint ] && readlink -f /usr/lib/qt6/bin/qmllint
}

# One dpkg -S call for all files; a file that dpkg knows only under another name (a library
# found through the /lib -> /usr/lib link) is looked up again by its real path and without /usr.
files=$(used_files | grep -v '^$' | sort -u)
owners_of() { xargs -r dpkg -S 2>/dev/null | grep -v '^diversion ' ; }
found=$(echo "$files" | owners_of)
unresolved=$(comm -23 <(echo "$files") <(echo "$found" | sed 's/^[^:]*: //' | sort -u))
if [ -n "$unresolved" ]; then
    found+=$'\n'$( (echo "$unresolved" | tr '\n' '\0' | xargs -0 -r readlink -f; echo "$unresolved" | sed 's#^/usr##') |
                   sort -u | owners_of)
fi
owners=$(echo "$found" | grep -v '^$' | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:[a-z0-9]*$//' |
         grep -v '^$' | sort -u)

missing=$(comm -23 <(echo "$owners") <(echo "$closure"))
status=0
if [ ${#runtime_missing[@]} -gt 0 ]; then
    echo "Loaded at run time by the program or the tests, but missing on this machine:"
    printf '  %s\n' "${runtime_missing[@]}"
    echo "Install the packages that hold them and add those to the packages list of scripts/install-deps.sh."
    status=1
fi
if [ -n "$missing" ]; then
    echo "Used by the build or the tests here, but not installed by scripts/install-deps.sh on a fresh machine:"
    echo "$missing" | sed 's/^/  /'
    echo "Add them to the packages list of scripts/install-deps.sh."
    status=1
fi
[ "$status" -ne 0 ] && exit "$status"
echo "[check-deps] every package the build and the tests use, and every file the program loads at run time, is installed by scripts/install-deps.sh"
