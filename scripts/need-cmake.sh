#!/usr/bin/env bash
# Fails with a clear message when the cmake on PATH is older than the build needs: 3.25, for the
# version-6 CMakePresets.json (workflow presets) and the top CMakeLists.txt. An older cmake
# answers `cmake --preset native` with "The source directory .../native does not exist", which
# says nothing of the cause. Every script that runs cmake calls this first.
#   scripts/need-cmake.sh
set -euo pipefail

need_major=3 need_minor=25
advice="Debian 11 and Raspberry Pi OS 11 ship CMake 3.18; Debian 12 and Raspberry Pi OS 12 ship
3.25.1 (sudo apt install cmake). On Debian 11, install CMake ${need_major}.${need_minor} or newer from the CMake
project's own releases (binaries for x86_64 and aarch64; for 32-bit ARM its source release,
which builds with Debian 11's compiler), put it first on PATH and run this again."

if ! command -v cmake >/dev/null 2>&1; then
    printf 'orvane: no cmake on PATH; the build needs CMake %s.%s or newer.\n%s\n' \
        "$need_major" "$need_minor" "$advice" >&2
    exit 1
fi
version=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p' | head -n 1)
IFS=. read -r major minor _ <<<"${version:-0.0}"
if [ "${major:-0}" -lt "$need_major" ] ||
    { [ "${major:-0}" -eq "$need_major" ] && [ "${minor:-0}" -lt "$need_minor" ]; }; then
    printf 'orvane: the build needs CMake %s.%s or newer (its CMakePresets.json is version 6);\n' \
        "$need_major" "$need_minor" >&2
    printf '%s is version %s.\n%s\n' "$(command -v cmake)" "${version:-unknown}" "$advice" >&2
    exit 1
fi
