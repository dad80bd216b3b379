#!/usr/bin/env bash
# Builds orvane.so for x86_64, aarch64 and armhf (installs missing Debian packages first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
for p in native arm64 armhf; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p"
done
ls -l build/native/orvane.so build/arm64/orvane.so build/armhf/orvane.so
