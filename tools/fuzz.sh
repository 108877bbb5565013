#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz and runs each for SECONDS (default 60), seeded from fuzz/seeds/<target>/ (inputs taken from the
# tests' fixtures) and from what earlier runs found (build-fuzz/corpus/<target>/). Called by `./setup.sh fuzz`,
# which installs what it needs.
#   DAWNBOX_FUZZ_JOBS      targets run at once (default 1)
#   DAWNBOX_FUZZ_TARGETS   the targets to run, by name (default all: build-fuzz/fuzz-targets.txt)
#   DAWNBOX_FUZZ_NICE      niceness of the runs (default 0)
# Prints each target's executions and coverage. A finding (a crash, a sanitizer report, an input that takes
# more than 30 s, a leak) fails the command; its input stays in build-fuzz/findings/ and its report in
# build-fuzz/logs/<target>.log, and its first lines are printed. Reproduce one with
# build-fuzz/fuzz/fuzz_<target> <input>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=build-fuzz
jobs=${DAWNBOX_FUZZ_JOBS:-1}
niceness=${DAWNBOX_FUZZ_NICE:-0}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAWNBOX_FUZZ=ON \
    -DDAWNBOX_BUILD_TESTS=OFF -DDAWNBOX_BUILD_BENCH=OFF -DDAWNBOX_WERROR="$([ "${CI:-}" = "true" ] && echo ON || echo OFF)" \
    >/dev/null
read -r -a targets <<<"${DAWNBOX_FUZZ_TARGETS:-$(tr '\n' ' ' <"$build_dir/fuzz-targets.txt")}"
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build_dir/findings" "$build_dir/logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen

run_target() {
    local target=$1
    local corpus="$build_dir/corpus/$target"
    local seeds="fuzz/seeds/$target"
    mkdir -p "$corpus"
    local folders=("$corpus")
    [ -d "$seeds" ] && folders+=("$seeds")
    nice -n "$niceness" "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$build_dir/findings/$target-" "${folders[@]}" \
        >"$build_dir/logs/$target.log" 2>&1
}

report() {
    local target=$1 status=$2
    local log="$build_dir/logs/$target.log"
    local executions coverage features
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    features=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    if [ "$status" -eq 0 ]; then
        printf '%-18s ok       %12s executions, coverage %s edges, %s features\n' "$target" \
            "${executions:-?}" "${coverage:-?}" "${features:-?}"
    else
        printf '%-18s FINDING  see %s; input: %s\n' "$target" "$log" \
            "$(grep -oE "$build_dir/findings/$target-[^ ]+" "$log" | tail -1)"
        # The report's head, since a CI machine keeps no build folder to read it from.
        sed -n '/ERROR: \|runtime error: \|^==[0-9]*== *ERROR\|deadly signal\|timeout after/,$p' "$log" |
            grep -v '^#\|^INFO:\|^MS:\|^base unit:' | head -40 | sed 's/^/    /'
    fi
}

failed=0
declare -A running=()
finish_one() {
    local pid status=0
    wait -n -p pid "${!running[@]}" || status=$?
    report "${running[$pid]}" "$status"
    [ "$status" -eq 0 ] || failed=1
    unset "running[$pid]"
}
echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
for target in "${targets[@]}"; do
    while [ "${#running[@]}" -ge "$jobs" ]; do
        finish_one
    done
    run_target "$target" &
    running[$!]=$target
done
while [ "${#running[@]}" -gt 0 ]; do
    finish_one
done
exit "$failed"
