#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
# Usage: scripts/install-deps.sh [demo|build|package|test]   (default: test, the superset)
#   demo     the native build and the renderer: what scripts/demo.sh needs
#   build    the plug-ins for all three targets: the cross compilers and qemu (scripts/build-all.sh)
#   package  both, and what scripts/package.sh writes the Debian packages with
#   test     everything the test suite runs
set -euo pipefail

what=${1:-test}
native_pkgs=(cmake ninja-build g++ googletest lv2-dev)
cross_pkgs=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)
tool_pkgs=(libsndfile1-dev libfftw3-dev libsoxr-dev libcli11-dev gnuplot-nox)
package_pkgs=(dpkg-dev help2man)
# lv2file, ecasound, GStreamer's lv2 element (with the elements that read and write WAV files
# around it and the gst-launch-1.0 tool) and ffmpeg are LV2 hosts the suite renders through, as
# the README gives their commands. The packaging tests add
# lintian, PipeWire's daemon and tools (pw-cat, pw-record, pw-cli, pw-link) with its SPA plug-ins
# (the null sink, the converters). MPFR is the correctly rounded reference of the elementary
# functions' accuracy test. git lists the files scripts/check-format.sh checks: without it the
# check finds no file and passes.
test_pkgs=(libbenchmark-dev clang clang-format git libclang-rt-14-dev strace lsp-plugins-vst zam-plugins
           dpf-plugins-vst ardour lilv-utils liblilv-dev pkg-config sordi lsp-plugins-lv2 lv2file
           ecasound gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
           gstreamer1.0-plugins-bad ffmpeg libmpfr-dev
           libasan8-arm64-cross libubsan1-arm64-cross libasan8-armhf-cross libubsan1-armhf-cross
           lintian pipewire-bin libspa-0.2-modules)

case "$what" in
    demo)    pkgs=("${native_pkgs[@]}" "${tool_pkgs[@]}") ;;
    build)   pkgs=("${native_pkgs[@]}" "${cross_pkgs[@]}") ;;
    package) pkgs=("${native_pkgs[@]}" "${cross_pkgs[@]}" "${tool_pkgs[@]}" "${package_pkgs[@]}") ;;
    test)    pkgs=("${native_pkgs[@]}" "${cross_pkgs[@]}" "${tool_pkgs[@]}" "${package_pkgs[@]}"
                   "${test_pkgs[@]}") ;;
    *) echo "usage: $0 [demo|build|package|test]" >&2; exit 2 ;;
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
