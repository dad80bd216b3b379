#!/usr/bin/env bash
# Checks the C++ formatting, then runs every test on every target: x86_64 unoptimised (dev) and
# optimised (native), aarch64 and armhf (under qemu), the AddressSanitizer+UBSan and
# ThreadSanitizer builds, the bounded fuzzing runs, and the aarch64 and armhf
# AddressSanitizer+UBSan builds (under qemu).
# Installs missing Debian packages first. Exits non-zero on the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
scripts/need-cmake.sh
scripts/check-format.sh

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
export CTEST_PARALLEL_LEVEL=$jobs
export CTEST_OUTPUT_ON_FAILURE=1

start=$(date +%s)
mkdir -p build
summary=build/test-summary.log
: > "$summary"
run_presets() {
    for p in "$@"; do
        echo "=== $p ==="
        t0=$(date +%s)
        cmake --workflow --preset "$p" 2>&1 | tee build/test-$p.log
        grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" build/test-$p.log | tail -n 1 \
            | sed "s/^/$p: /" >> "$summary"
        echo "=== $p done in $(( $(date +%s) - t0 )) s ==="
    done
}

run_presets dev native arm64 armhf asan tsan

if [ -f fuzz/CMakeLists.txt ]; then
    echo "=== fuzz ==="
    t0=$(date +%s)
    cmake --workflow --preset fuzz
    scripts/run-fuzzers.sh build/fuzz "${ORVANE_FUZZ_SECONDS:-45}"
    echo "=== fuzz done in $(( $(date +%s) - t0 )) s ==="
fi

# The ARM builds under AddressSanitizer + UBSan, run under qemu: 32-bit armhf is where integer
# widths, alignment and long differ from the x86_64 sanitizer builds.
run_presets arm64-asan armhf-asan

echo
cat "$summary"
total=0
while read -r count; do total=$((total + count)); done < <(sed -E 's/.* out of ([0-9]+).*/\1/' "$summary")
echo "all stages passed in $(( $(date +%s) - start )) s"
echo "$total passed, 0 failed"
