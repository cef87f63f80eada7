#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the libraries they test are instrumented too) into ./build-fuzz,
# then runs each target for the given time, starting from its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 600] [target...]   e.g. scripts/fuzz.sh 120 tirsanaformat
# 0 seconds only builds. KORVANE_FUZZ_PARALLEL (default 1) targets run at the same time, each
# on one core; KORVANE_FUZZ_JOBS (default 4) bounds the build.
# A target runs for its whole time: when it finds something before the time is up, the finding
# is kept and the target goes on from where it was for the time left. New inputs go to
# build-fuzz/corpus/<target>/, crashes and slow inputs to build-fuzz/findings/<target>/,
# libFuzzer's log to build-fuzz/logs/<target>.log; the seed folders are never written.
# A target's own libFuzzer options (max_len, for one whose large inputs would take all its time)
# are "name = value" lines of fuzz/<folder>/fuzz_<target>.options under "[libfuzzer]", the form
# other fuzzing services read too.
# Exit status 1 when any target found something, could not be built or run, or ran no input.
# The script installs clang and its runtime when they are missing, and prints each target's
# executions at the end. The ordinary build replays every seed as a test; CI runs the ordinary build
# only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
[ $# -gt 0 ] && shift
parallel=${KORVANE_FUZZ_PARALLEL:-1}

# clang alone is not enough: the libFuzzer and sanitizer run-times are a package of their own.
missing=()
for p in clang libclang-rt-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "[fuzz] installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-sanitize=vptr -fno-omit-frame-pointer -g -O1"
if [ ! -f "$build/build.ninja" ]; then
    mkdir -p "$build"
    # Only the libraries and the fuzz targets: no window module, so no fonts or icons needed.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DKORVANE_LIBFUZZER=ON >"$build/configure.log" 2>&1 || {
        cat "$build/configure.log" >&2
        echo "[fuzz] configuring $build failed" >&2
        exit 1
    }
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        targets+=("${name#fuzz_}")
    done
fi
cmake --build "$build" --parallel "${KORVANE_FUZZ_JOBS:-4}" --target "${targets[@]/#/fuzz_}"
[ "$seconds" -eq 0 ] && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# Leaks inside Qt and OpenSSL, not in our code, are the same as in the sanitized test suite.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
results="$build/results"
mkdir -p "$results"

# The libFuzzer options of a target's .options file, one -name=value a line.
target_options() {
    local file section="" line
    file=$(ls fuzz/*/fuzz_"$1".options 2>/dev/null | head -1 || true)
    [ -n "$file" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%%#*}
        if [[ $line =~ ^[[:space:]]*\[([a-z_]+)\] ]]; then
            section=${BASH_REMATCH[1]}
        elif [ "$section" = libfuzzer ] && [[ $line =~ ^[[:space:]]*([a-z_]+)[[:space:]]*=[[:space:]]*([^[:space:]]+) ]]; then
            echo "-${BASH_REMATCH[1]}=${BASH_REMATCH[2]}"
        fi
    done <"$file"
}

# Runs one target for its whole time; writes "<name> <executions> <cov> <ft> <findings> <failure>"
# to results/<name>.
fuzz_target() {
    local name=$1
    local seeds binary corpus findings log left started runs=0 cov=0 ft=0 found failure="" options=()
    seeds=$(ls -d fuzz/*/corpus/"$name" 2>/dev/null | head -1 || true)
    binary=$(find "$build/fuzz" -name "fuzz_$name" -type f -perm -u+x 2>/dev/null | head -1 || true)
    corpus="$build/corpus/$name"
    findings="$build/findings/$name"
    log="$build/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    : >"$log"
    # Only what this run finds counts; findings of earlier runs stay where they are.
    local stamp="$log.start"
    touch "$stamp"
    if [ -z "$binary" ]; then
        failure="not built"
    elif [ -z "$seeds" ]; then
        failure="no seed folder"
    fi
    mapfile -t options < <(target_options "$name")
    left=$seconds
    # A finding ends libFuzzer's run; the target starts again on the grown corpus for the time
    # left, at most twenty times, so that one fault cannot hide the others.
    local rounds=0
    while [ -z "$failure" ] && [ "$left" -gt 0 ] && [ "$rounds" -lt 20 ]; do
        rounds=$((rounds + 1))
        started=$(date +%s)
        local round="$log.round"
        local status=0
        # -timeout turns any input that takes over 10 s into a finding, so slow paths show too.
        "$binary" -max_total_time="$left" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "${options[@]}" \
            -artifact_prefix="$findings/" "$corpus" "$seeds" >"$round" 2>&1 || status=$?
        cat "$round" >>"$log"
        local executed
        executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$round" | grep -o '[0-9]*$' | tail -1 || true)
        runs=$((runs + ${executed:-0}))
        cov=$(grep -o 'cov: [0-9]*' "$round" | tail -1 | grep -o '[0-9]*' || echo "$cov")
        ft=$(grep -o 'ft: [0-9]*' "$round" | tail -1 | grep -o '[0-9]*' || echo "$ft")
        rm -f "$round"
        left=$((left - ($(date +%s) - started)))
        # A run that ends well has used its time.
        [ "$status" -eq 0 ] && break
        if [ -z "$(find "$findings" -type f -newer "$stamp")" ]; then
            # It ended badly without keeping an input: it could not start or died outside one.
            failure="exit status $status"
        fi
    done
    found=$(find "$findings" -type f -newer "$stamp" | wc -l)
    [ -z "$failure" ] && [ "$runs" -eq 0 ] && failure="no input ran"
    echo "$name ${runs:-0} ${cov:-0} ${ft:-0} $found ${failure:--}" >"$results/$name"
}

running=0
for name in "${targets[@]}"; do
    rm -f "$results/$name"
    fuzz_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

status=0
printf '%-20s %12s %8s %8s %8s %s\n' target executions cov ft findings failure
for name in "${targets[@]}"; do
    if [ ! -f "$results/$name" ]; then
        printf '%-20s %12s %8s %8s %8s %s\n' "$name" 0 0 0 0 "did not finish"
        status=1
        continue
    fi
    read -r target runs cov ft found failure <"$results/$name"
    printf '%-20s %12s %8s %8s %8s %s\n' "$target" "$runs" "$cov" "$ft" "$found" "$failure"
    if [ "$found" -gt 0 ] || [ "$failure" != "-" ]; then
        status=1
    fi
done
exit $status
