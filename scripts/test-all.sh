#!/usr/bin/env bash
# Runs every test on every target: native x86_64, aarch64 and armhf (under qemu), the
# AddressSanitizer+UBSan and ThreadSanitizer builds, and the bounded fuzzing runs.
# Installs missing Debian packages first. Exits non-zero on the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
export CTEST_PARALLEL_LEVEL=$jobs
export CTEST_OUTPUT_ON_FAILURE=1

presets=(native arm64 armhf asan tsan)
start=$(date +%s)
for p in "${presets[@]}"; do
    echo "=== $p ==="
    t0=$(date +%s)
    cmake --workflow --preset "$p"
    echo "=== $p done in $(( $(date +%s) - t0 )) s ==="
done

if [ -f fuzz/CMakeLists.txt ]; then
    echo "=== fuzz ==="
    cmake --workflow --preset fuzz
    scripts/run-fuzzers.sh build/fuzz "${ORVANE_FUZZ_SECONDS:-45}"
fi

echo "all stages passed in $(( $(date +%s) - start )) s"
