#!/usr/bin/env bash
# scripts/fuzz.sh against stand-ins of libFuzzer programs: every way a target can fail makes the
# run fail and is named, and a target that finds something early goes on for its time.
# The build step and the package check are stand-ins too, so nothing is compiled or installed.
# Usage: test_fuzz_script.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

# Stand-ins on PATH: the packages are there and the build has nothing to do.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"

# A libFuzzer program that behaves as $1 says: "clean" runs 100 inputs; "crash-once" keeps a
# crash at its first start and runs 40 inputs at the next; "dies" ends with 1 and keeps nothing;
# "idle" ends well without running an input. Each start is counted in <build>/starts/<name>.
fake_target() { # build, name, behaviour
    local folder="$1/fuzz/x"
    mkdir -p "$folder" "$1/starts"
    cat >"$folder/fuzz_$2" <<EOF
#!/usr/bin/env bash
echo start >>"$1/starts/$2"
echo "\$*" >>"$1/starts/$2.arguments"
starts=\$(wc -l <"$1/starts/$2")
prefix=
for a in "\$@"; do case "\$a" in -artifact_prefix=*) prefix=\${a#-artifact_prefix=};; esac; done
case "$3" in
clean) echo "#100 DONE cov: 12 ft: 34"; echo "stat::number_of_executed_units: 100"; exit 0;;
crash-once)
    if [ "\$starts" -eq 1 ]; then echo "==1== ERROR: deadly signal"; echo x >"\${prefix}crash-1"; exit 77; fi
    echo "#40 DONE cov: 7 ft: 9"; echo "stat::number_of_executed_units: 40"; exit 0;;
dies) echo "cannot start"; exit 1;;
idle) echo "stat::number_of_executed_units: 0"; exit 0;;
esac
EOF
    chmod +x "$folder/fuzz_$2"
}

run_case() { # case name, wanted exit code, wanted line pattern, then target:behaviour pairs
    local name=$1 want=$2 pattern=$3
    shift 3
    local build="$work/$name" targets=() pair
    rm -rf "$build"
    mkdir -p "$build"
    touch "$build/build.ninja"
    for pair in "$@"; do
        targets+=("${pair%%:*}")
        [ "${pair#*:}" != "missing" ] && fake_target "$build" "${pair%%:*}" "${pair#*:}"
    done
    local out rc
    out=$(cd "$src" && PATH="$work/bin:$PATH" KORVANE_FUZZ_BUILD_DIR="$build" KORVANE_FUZZ_PARALLEL=2 \
        bash scripts/fuzz.sh 5 "${targets[@]}" 2>&1)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -Eq "$pattern" <<<"$out"; then
        echo "FAIL: $name: exit $rc (wanted $want), wanted a line like: $pattern"
        echo "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "PASS: $name"
        passed=$((passed + 1))
    fi
    # The seed folders are never written.
    if [ "$(seed_listing)" != "$seeds_before" ]; then
        echo "FAIL: $name: the seed folders were written"
        failures=$((failures + 1))
    fi
}

seed_listing() { (cd "$src" && find fuzz -path '*/corpus/*' -type f -exec cksum {} + | sort); }
seeds_before=$(seed_listing)

run_case clean 0 '^bridgeline +100 +12 +34 +0 +-$' bridgeline:clean searchquery:clean
run_case crash-early 1 '^bridgeline +40 +7 +9 +1 +-$' bridgeline:crash-once searchquery:clean
[ "$(wc -l <"$work/crash-early/starts/bridgeline")" -eq 2 ] || {
    echo "FAIL: crash-early: the target did not go on after its finding"
    failures=$((failures + 1))
}
run_case dies-without-finding 1 '^searchquery +0 +0 +0 +0 +exit status 1$' bridgeline:clean searchquery:dies
run_case not-built 1 '^searchquery +0 +0 +0 +0 +not built$' bridgeline:clean searchquery:missing
run_case no-input 1 '^searchquery +0 +0 +0 +0 +no input ran$' searchquery:idle
# A target's .options file reaches libFuzzer; a target without one gets no option of it.
run_case options 0 '^tirsanaformat +100 +12 +34 +0 +-$' tirsanaformat:clean searchquery:clean
max_len=$(sed -n 's/^max_len *= *//p' "$src/fuzz/tirsana/fuzz_tirsanaformat.options")
if [ -z "$max_len" ] || ! grep -q -- "-max_len=$max_len " "$work/options/starts/tirsanaformat.arguments" ||
    grep -q -- "-max_len=" "$work/options/starts/searchquery.arguments"; then
    echo "FAIL: options: wanted -max_len=${max_len:-?} for tirsanaformat alone, got:"
    sed 's/^/    /' "$work/options/starts/"*.arguments
    failures=$((failures + 1))
fi
run_case unknown-target 1 '^nosuchtarget +0 +0 +0 +0 +not built$' nosuchtarget:missing

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
