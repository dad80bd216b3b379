#!/usr/bin/env bash
# Writes the README's pictures into docs/, from the native build:
#   docs/inline-display/NAME.png   the LV2 edition's inline display for each bundled preset, as
#                                  its own render() draws it for a 240 x 120 strip (orvane-picture)
#   docs/response/NAME.png         the renderer's response plot of the same preset
#   docs/ardour-mixer.png          with --ardour: Ardour 7's mixer strips under Xvfb, the four
#                                  presets that are not flat loaded (tools/ardour/mixer_screenshot.sh;
#                                  needs ardour, xvfb, xdotool and imagemagick)
#   scripts/docs-pictures.sh [--ardour]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
build=${ORVANE_BUILD_DIR:-$root/build/native}
scripts/need-cmake.sh
[ -d "$build" ] || cmake --preset native >/dev/null
cmake --build "$build" --target orvane orvane_bundle orvane-render orvane-picture >/dev/null

mkdir -p docs/inline-display docs/response
mapfile -t rows < <(grep -Ev '^[[:space:]]*(#|$)' presets/presets.txt)
for row in "${rows[@]}"; do
    IFS='|' read -r name what _ <<<"$row"
    name=$(sed 's/[[:space:]]*$//' <<<"$name")
    what=$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$what")
    "$build/tools/orvane-picture" "$build/orvane.lv2/orvane.so" --table presets/presets.txt \
        --preset "$name" --size 240x120 -o "docs/inline-display/$name.png"
    "$build/tools/orvane-render" "$build/orvane.so" -q --load-fxp "$build/presets/$name.fxp" \
        --plot "docs/response/$name.png" --title "ORVANE: $name ($what)"
done
if [ "${1:-}" = --ardour ]; then
    tools/ardour/mixer_screenshot.sh "$build/orvane.lv2" docs/ardour-mixer.png \
        "$build/ardour-mixer-work"
fi
echo "pictures written under $root/docs"
