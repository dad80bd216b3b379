#!/usr/bin/env bash
# One-command demo: installs what is missing of what it needs (the native compiler, the LV2
# headers and GoogleTest sources the configuration reads, the renderer's libraries; no cross
# compilers or qemu, which only the ARM builds need), builds the plug-in and the renderer,
# generates a test signal (pink noise under an A major chord), renders it through the equalizer
# with each bundled preset (presets/presets.txt, the table both formats' presets are built from),
# and writes for each the WAV, its preset (.fxp), its response plot and the picture the LV2
# edition draws of it in a host's mixer strip. The audio files are 16-bit WAV (dithered), which
# every player and sound card plays.
#   scripts/demo.sh [OUTPUT_DIR]        (default: build/demo in the repository; a relative
#                                        OUTPUT_DIR is taken from the folder the demo is run in)
# A failing step stops the demo with its message.
set -euo pipefail
if [ -n "${1:-}" ]; then
    mkdir -p "$1"
    out=$(cd "$1" && pwd)
fi
cd "$(dirname "$0")/.."
root=$PWD
out=${out:-$root/build/demo}

scripts/install-deps.sh demo
scripts/need-cmake.sh
export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
# ORVANE_BUILD_DIR: an existing build to use instead of the native preset's build/native.
build=${ORVANE_BUILD_DIR:-}
if [ -z "$build" ]; then
    cmake --preset native >/dev/null
    build=$root/build/native
fi
cmake --build "$build" --target orvane orvane_bundle orvane-render orvane-picture
plugin=$build/orvane.so
render=$build/tools/orvane-render
picture=$build/tools/orvane-picture
programs=$build/presets

# name | what it does | settings: the build wrote each preset's .fxp program from the same rows.
mapfile -t demos < <(grep -Ev '^[[:space:]]*(#|$)' presets/presets.txt)
trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$1"; }

mkdir -p "$out"
cd "$out"

# Where each preset acts, so that its printed gains show it (besides 100 Hz, 1 kHz and 10 kHz).
declare -A acts_at=([presence-lift]="3500" [mud-cut]="300" [air-shelf]="12000 16000"
                    [warm-low-end]="40 500")

echo
"$render" --generate input.wav --seconds 6 --bits 16
summary=()
for entry in "${demos[@]}"; do
    IFS='|' read -r name what _ <<<"$entry"
    name=$(trim "$name")
    what=$(trim "$what")
    args=()
    for f in ${acts_at[$name]:-}; do args+=(--gain-at "$f"); done
    echo
    echo "== $name: $what"
    cp "$programs/$name.fxp" "$name.fxp"
    "$render" "$plugin" --load-fxp "$name.fxp" "${args[@]}" \
        -i input.wav -o "$name.wav" --bits 16 --plot "$name.png" --response "$name.csv" \
        --title "ORVANE: $name ($what)"
    "$picture" "$build/orvane.lv2/orvane.so" --table "$root/presets/presets.txt" \
        --preset "$name" -o "$name-display.png"
    summary+=("$(printf '  %-14s %s' "$name" "$what")")
done

cd "$root"
dir=$out
# A player that is installed and has something to play to: PipeWire's or PulseAudio's client
# while its server runs for this user, else ALSA's aplay, else ffplay. Each plays the 16-bit WAV.
runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
listen="a player of your own (ALSA's aplay: sudo apt install alsa-utils, then aplay FILE.wav)"
for p in pw-play paplay aplay ffplay; do
    command -v "$p" >/dev/null || continue
    case $p in
    pw-play) [ -S "$runtime/pipewire-0" ] || continue ;;
    paplay) [ -S "$runtime/pulse/native" ] || continue ;;
    esac
    listen="$p $dir/presence-lift.wav"
    [ "$p" = ffplay ] && listen="ffplay -nodisp -autoexit $dir/presence-lift.wav"
    break
done
cat <<EOF

Demo written to $dir:
  input.wav            the test signal: 6 s of pink noise under an A major chord (A2 A3 C#4 E4)
  NAME.wav             the signal through the equalizer, sample-aligned with input.wav
                       (16-bit WAV, like input.wav)
  NAME.fxp             the setting as a preset for any VST host (or: orvane-render --load-fxp);
                       LV2 hosts find the same presets in the bundle $build/orvane.lv2
  NAME.png, NAME.csv   the setting's frequency response (magnitude in dB and phase)
  NAME-display.png     the LV2 edition's picture of it in a host's mixer strip (240 x 120)
Settings:
$(printf '%s\n' "${summary[@]}")
Listen with: $listen
EOF
