#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the libraries they test are instrumented too) into ./build-fuzz,
# then runs each target for the given time, starting from its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 600] [target...]   e.g. scripts/fuzz.sh 120 tirsanaformat
# 0 seconds only builds.
# New inputs go to build-fuzz/corpus/<target>/, crashes and slow inputs to
# build-fuzz/findings/<target>/, libFuzzer's log to build-fuzz/logs/<target>.log; the seed
# folders are never written. Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
[ $# -gt 0 ] && shift

if ! command -v clang++ >/dev/null; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "[fuzz] installing clang"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang >/dev/null
fi

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-sanitize=vptr -fno-omit-frame-pointer -g -O1"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DKORVANE_LIBFUZZER=ON >/dev/null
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
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
status=0
printf '%-20s %12s %8s %8s %s\n' target executions cov ft findings
for name in "${targets[@]}"; do
    seeds=$(ls -d fuzz/*/corpus/"$name")
    binary=$(find "$build/fuzz" -name "fuzz_$name" -type f -perm -u+x | head -1)
    corpus="$build/corpus/$name"
    findings="$build/findings/$name"
    log="$build/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    # -timeout turns any input that takes over 10 s into a finding, so slow paths show too.
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || true
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
    found=$(find "$findings" -type f | wc -l)
    printf '%-20s %12s %8s %8s %s\n' "$name" "${runs:-0}" "${cov:-0}" "${ft:-0}" "$found"
    [ "$found" -gt 0 ] && status=1
done
exit $status
