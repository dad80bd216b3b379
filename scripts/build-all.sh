#!/usr/bin/env bash
# Builds orvane.so and orvane-any-rate.so (VST) and the bundle orvane.lv2/ (LV2) for x86_64,
# aarch64 and armhf
# (installs missing Debian packages first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/need-cmake.sh
export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
for p in native arm64 armhf; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p"
done
ls -l build/{native,arm64,armhf}/orvane.so build/{native,arm64,armhf}/orvane-any-rate.so
ls -l build/native/orvane.lv2 build/arm64/orvane.lv2 build/armhf/orvane.lv2
