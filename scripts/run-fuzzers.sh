#!/usr/bin/env bash
# Runs every built libFuzzer target for a bounded time, all at once, each on a scratch copy of
# its committed seed corpus (so the corpus in the tree never grows), and prints how many inputs
# each one ran and how far its corpus grew. Fails when any target crashes, leaks, times out or
# breaks one of its checks; the failing inputs are copied to <build-dir>/fuzz-failures/ to be
# turned into unit tests.
# Usage: scripts/run-fuzzers.sh <build-dir> <seconds>
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <build-dir> <seconds>" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if ((${#targets[@]} == 0)); then
    echo "no fuzz targets in $build/fuzz (build the fuzz preset first)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

pids=()
for exe in "${targets[@]}"; do
    name=$(basename "$exe")
    work="$scratch/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp -R "$root/fuzz/corpus/$name/." "$work/corpus/"
    fi
    "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name=$(basename "${targets[$i]}")
    work="$scratch/$name"
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
        failed=1
        echo "FAIL $name (exit $status) after ${runs:-?} inputs:"
        tail -n 40 "$work/log"
        mkdir -p "$build/fuzz-failures/$name"
        cp -R "$work/artifacts/." "$build/fuzz-failures/$name/"
        echo "failing inputs copied to $build/fuzz-failures/$name/"
    else
        seeds=$(find "$root/fuzz/corpus/$name" -type f 2>/dev/null | wc -l)
        grown=$(find "$work/corpus" -type f | wc -l)
        echo "ok   $name: ${runs:-?} inputs in ${seconds} s, corpus $seeds seeds -> $grown"
    fi
done
exit "$failed"
