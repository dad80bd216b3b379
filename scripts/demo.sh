#!/usr/bin/env bash
# One-command demo: installs what is missing, builds the plug-in and the renderer, generates a
# test signal (pink noise under an A major chord), renders it through the equalizer with a few
# musical settings, and writes for each the WAV, its preset (.fxp) and its response plot.
#   scripts/demo.sh [OUTPUT_DIR]        (default: build/demo)
# A failing step stops the demo with its message.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build/demo}

scripts/install-deps.sh demo
export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
# ORVANE_BUILD_DIR: an existing build to use instead of the native preset's build/native.
build=${ORVANE_BUILD_DIR:-}
if [ -z "$build" ]; then
    cmake --preset native >/dev/null
    build=$root/build/native
fi
cmake --build "$build" --target orvane orvane-render
plugin=$build/orvane.so
render=$build/tools/orvane-render

mkdir -p "$out"
cd "$out"

# Every band at 0 dB: the settings below change only what they name.
flat=(--set "Low Shelf Gain=0" --set "Low Bell Gain=0" --set "Mid Bell Gain=0"
      --set "High Bell Gain=0" --set "High Shelf Gain=0")

# name | what it does | settings (value texts, as typed into a host)
demos=(
  "flat|every band at 0 dB: the reference, should sound like the input|"
  "presence-lift|gentle presence lift: +3 dB bell at 3.5 kHz brings voices and guitars forward|Mid Bell Freq=3500;Mid Bell Gain=3;Mid Bell Shape=0.3"
  "mud-cut|low-mid mud cut: -4 dB bell at 300 Hz clears boxiness without thinning the bass|Low Bell Freq=300;Low Bell Gain=-4;Low Bell Shape=0.4"
  "air-shelf|bright air: +4.5 dB high shelf and +1.5 dB at 12 kHz open up the top end|High Shelf Gain=4.5;High Bell Freq=12000;High Bell Gain=1.5;High Bell Shape=0.3"
  "warm-low-end|warmth: +3 dB low shelf at 100 Hz and a small -1.5 dB dip at 500 Hz|Low Shelf Gain=3;Low Shelf Freq=100;Low Bell Freq=500;Low Bell Gain=-1.5"
)

# Where each setting acts, so that its printed gains show it (besides 100 Hz, 1 kHz and 10 kHz).
declare -A acts_at=([presence-lift]="3500" [mud-cut]="300" [air-shelf]="12000 16000"
                    [warm-low-end]="40 500")

echo
"$render" --generate input.wav --seconds 6
summary=()
for entry in "${demos[@]}"; do
    IFS='|' read -r name what settings <<<"$entry"
    args=("${flat[@]}")
    IFS=';' read -r -a pairs <<<"$settings"
    for p in "${pairs[@]}"; do [ -n "$p" ] && args+=(--set "$p"); done
    for f in ${acts_at[$name]:-}; do args+=(--gain-at "$f"); done
    echo
    echo "== $name: $what"
    "$render" "$plugin" "${args[@]}" --save-fxp "$name.fxp" --preset-name "$name" \
        -i input.wav -o "$name.wav" --plot "$name.png" --response "$name.csv" \
        --title "ORVANE: $name ($what)"
    summary+=("$(printf '  %-14s %s' "$name" "$what")")
done

cd "$root"
dir=$(realpath "$out")
cat <<EOF

Demo written to $dir:
  input.wav            the test signal: 6 s of pink noise under an A major chord (A2 A3 C#4 E4)
  NAME.wav             the signal through the equalizer, sample-aligned with input.wav
  NAME.fxp             the setting as a preset for any VST host (or: orvane-render --load-fxp)
  NAME.png, NAME.csv   the setting's frequency response (magnitude in dB and phase)
Settings:
$(printf '%s\n' "${summary[@]}")
Listen with e.g.: aplay $dir/presence-lift.wav
EOF
