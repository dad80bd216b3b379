#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|demo]   (default: test, the superset)
set -euo pipefail

what=${1:-test}
build_pkgs=(cmake ninja-build g++ googletest libbenchmark-dev lv2-dev
            g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
tool_pkgs=(libsndfile1-dev libfftw3-dev libsoxr-dev libcli11-dev gnuplot-nox)
test_pkgs=(clang clang-format libclang-rt-14-dev strace lsp-plugins-vst zam-plugins dpf-plugins-vst ardour
           lilv-utils liblilv-dev pkg-config sordi lsp-plugins-lv2
           libasan8-arm64-cross libubsan1-arm64-cross libasan8-armhf-cross libubsan1-armhf-cross)

case "$what" in
    build) pkgs=("${build_pkgs[@]}") ;;
    demo)  pkgs=("${build_pkgs[@]}" "${tool_pkgs[@]}") ;;
    test)  pkgs=("${build_pkgs[@]}" "${tool_pkgs[@]}" "${test_pkgs[@]}") ;;
    *) echo "usage: $0 [build|test|demo]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
