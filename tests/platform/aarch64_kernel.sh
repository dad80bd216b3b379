#!/usr/bin/env bash
# The armhf build configured as on Raspberry Pi OS 32-bit under a 64-bit kernel, where
# CMAKE_SYSTEM_PROCESSOR says aarch64 while the compiler builds 32-bit ARM code
# (armhf-under-aarch64-kernel.cmake, beside this script), builds as the armhf build does:
#   aarch64_kernel.sh SOURCE_DIR ARMHF_BUILD_DIR WORK_DIR
# - configuring finds the armhf family;
# - every compile command is the armhf build's, the build folder apart (so the objects are the
#   ones the armhf suite tests, the NEON units' -mfpu=neon included);
# - the wide units compile and define only their entries (their CTest checks, in the new tree).
# A cheap stand-in for the whole armhf suite in that tree, which passes too.
set -euo pipefail

source=$(realpath "$1")
armhf=$(realpath "$2")
work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$armhf/CMakeCache.txt")
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_TOOLCHAIN_FILE="$source/tests/platform/armhf-under-aarch64-kernel.cmake" \
    >"$work.configure.log" 2>&1 || { cat "$work.configure.log" >&2; fail "configuring failed"; }
grep -qs 'set(CMAKE_SYSTEM_PROCESSOR "aarch64")' "$work"/CMakeFiles/*/CMakeSystem.cmake \
    || fail "CMake does not see an aarch64 processor in $work"
grep -q 'Instruction-set family the compiler builds for: armhf' "$work.configure.log" \
    || fail "the build does not find the armhf family: $(grep -i family "$work.configure.log")"
rm -f "$work.configure.log"

# Compile commands with the build folder written as BUILD, in a fixed order.
commands() {
    grep '"command"' "$1/compile_commands.json" | sed "s|$1|BUILD|g" | sort
}
if ! diff <(commands "$armhf") <(commands "$work") >"$work/commands.diff"; then
    head -n 20 "$work/commands.diff" >&2
    fail "compile commands differ from the armhf build's ($work/commands.diff)"
fi
echo "$(commands "$work" | wc -l) compile commands, each the armhf build's"

# The wide units' objects, and their checks.
mapfile -t objects < <(grep '"command"' "$work/compile_commands.json" \
    | sed -n 's/.* -o \([^ ]*_wide[a-z_]*\.cpp\.o\) -c .*/\1/p' | sort -u)
[ "${#objects[@]}" -ge 3 ] || fail "found ${#objects[@]} wide units, expected at least 3"
cmake --build "$work" --target "${objects[@]}" >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "the wide units do not compile"; }
ctest --test-dir "$work" -R '^WideUnitDefinesOnlyItsEntries\.' --output-on-failure \
    >"$work/ctest.log" 2>&1 || { cat "$work/ctest.log" >&2; fail "a wide unit check fails"; }
grep -q 'tests passed, 0 tests failed out of [1-9]' "$work/ctest.log" \
    || { cat "$work/ctest.log" >&2; fail "no wide unit check ran"; }
echo "the wide units ${objects[*]##*/} compile and define only their entries"
echo "PASS"
