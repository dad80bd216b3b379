#!/usr/bin/env bash
# scripts/need-cmake.sh with stand-ins for cmake that report a version: an older one than 3.25,
# or none at all, fails with the version found, the one needed and where Debian 11 users get one;
# 3.25 and newer pass silently.
#   need_cmake.sh SOURCE_DIR WORK_DIR
set -euo pipefail
script=$1/scripts/need-cmake.sh
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/bin"

# check VERSION STATUS: runs the script with a cmake reporting VERSION (empty: no cmake at all)
# on a PATH that holds only it and the shell's tools.
check() {
    rm -f "$work/bin/cmake"
    if [ -n "$1" ]; then
        printf '#!/bin/sh\necho "cmake version %s"\necho\necho "CMake suite maintained"\n' "$1" \
            >"$work/bin/cmake"
        chmod +x "$work/bin/cmake"
    fi
    local out status=0
    out=$(PATH="$work/bin:/usr/bin:/bin" "$script" 2>&1) || status=$?
    [ "$status" -eq "$2" ] || fail "cmake '$1': status $status, expected $2: $out"
    if [ "$2" -eq 0 ]; then
        [ -z "$out" ] || fail "cmake '$1' passes, yet the script says: $out"
    else
        grep -q "needs CMake 3.25 or newer" <<<"$out" || fail "cmake '$1': no version needed: $out"
        grep -q "Debian 11" <<<"$out" || fail "cmake '$1': nothing for Debian 11 users: $out"
        [ -z "$1" ] || grep -q "is version $1\." <<<"$out" || fail "cmake '$1': version found not said: $out"
    fi
    echo "cmake ${1:-(none)}: status $status"
}
# No cmake at all: a PATH of the few tools the script runs, without /usr/bin and its cmake.
mkdir -p "$work/tools"
for t in sh sed head grep printf; do ln -sf "$(command -v "$t")" "$work/tools/$t" 2>/dev/null || true; done
check 3.18.4 1
check 3.24.3 1
check 2.8.12 1
check 3.25.1 0
check 3.31.0 0
check 4.0.2 0
rm -f "$work/bin/cmake"
out=$(PATH="$work/tools" /bin/bash "$script" 2>&1) && fail "no cmake at all passes"
grep -q "no cmake on PATH" <<<"$out" || fail "no cmake: $out"
echo "no cmake: refused"
echo PASS
