#!/usr/bin/env bash
# Acceptance test of the any-rate edition in Ardour 7, headless, in a 48 kHz session, as most
# interfaces and PipeWire run: its VST library and its LV2 plug-in (from the bundle, by URI).
#   any_rate_acceptance.sh ANY_RATE_PLUGIN.so BUNDLE_DIR RENDERER WORK_DIR
# For each format, a narrow bell at +6 dB and 1 kHz (shape 0.95, every other gain 0 dB): the
# bounce of a 48 kHz impulse peaks at 1 kHz with +6.0 dB there (the default edition would peak
# at 1088 Hz and read 5.2 dB at 1 kHz), and it is our renderer's output through the same
# library on a 48 kHz file.
# Everything Ardour writes stays in WORK_DIR. Exit 0 pass, 1 fail, 77 skip (Ardour missing).
set -euo pipefail

plugin=$(realpath "$1")
bundle=$(realpath "$2")
render=$(realpath "$3")
work=$4
here=$(dirname "$(realpath "$0")")
uid=1330796097     # 'ORVA'
uri=urn:quillmere:orvane-any-rate
rate=48000
frames=96000       # two seconds: FFT bins fall on every half hertz
impulse_at=4800

# shellcheck source=common.sh
. "$here/common.sh"

command -v ardour7-lua >/dev/null && [ -x /usr/lib/ardour7/ardour-vst-scanner ] \
    || skip "Ardour 7 is not installed (scripts/install-deps.sh test)"

isolate vst lv2
export LXVST_PATH="$work/vst" VST_PATH="$work/vst" LV2_PATH="$work/lv2"
export ORVANE_SESSION_RATE=$rate
cp "$plugin" "$work/vst/orvane-any-rate.so"
# A cache entry counts only when it is newer than the library (stamped in whole seconds).
touch -d "@$(( $(date +%s) - 60 ))" "$work/vst/orvane-any-rate.so"
cp -r "$bundle" "$work/lv2/orvane.lv2"
cd "$work"

near() { awk -v x="$1" -v want="$2" -v tol="$3" 'BEGIN { d = x - want; if (d < 0) d = -d; exit !(d <= tol) }'; }

timeout 60 env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner \
    -f "$work/vst/orvane-any-rate.so" >scan.log 2>&1 || { cat scan.log >&2; fail "Ardour's scanner failed"; }

"$render" -q --generate impulse.wav --signal impulse --channels 1 --generate-rate $rate \
    --seconds 2 --impulse-at $impulse_at
texts=(--set "Low Shelf Gain=0" --set "Low Bell Gain=0" --set "Mid Bell Gain=6"
       --set "Mid Bell Freq=1000" --set "Mid Bell Shape=0.95" --set "High Bell Gain=0"
       --set "High Shelf Gain=0")
"$render" "$plugin" -q "${texts[@]}" -b 8192 -i impulse.wav -o ours.wav
# The same as normalized VST values (gains span -6..6 dB, the mid bell's frequency is
# logarithmic over 150..7500 Hz, its shape linear over 0.05..0.95), and as plain LV2 values by
# port index.
cf=$(awk 'BEGIN { printf "%.9f", log(1000 / 150) / log(7500 / 150) }')
vst_settings=(2=0.5 4=0.5 7=1.0 8=$cf 9=1.0 10=0.5 13=0.5)
lv2_settings=(1=0 3=0 6=6 7=1000 8=0.95 9=0 12=0)

for format in vst lv2; do
    if [ $format = vst ]; then id=$uid settings=("${vst_settings[@]}") tolerance=1e-6
    else id=$uri settings=("${lv2_settings[@]}") tolerance=0; fi
    note "$format: a 48 kHz session, the 1 kHz bell at +6 dB"
    name=session-$format session=$work/session-$format
    # Ardour 7.3's headless tool now and then crashes after it has saved the session, as it
    # closes it (once in a dozen runs here): such a build is made once more.
    if ! (lua $format-build.log "$here/build_session.lua" "$session" $name "$id" $frames - "${settings[@]}"); then
        note "$format: the session build failed; once more"
        rm -rf "$session"
        lua $format-build.log "$here/build_session.lua" "$session" $name "$id" $frames - "${settings[@]}"
    fi
    grep -q "^PLUGIN|ORVANE Any Rate|Quillmere|$id$" $format-build.log \
        || fail "Ardour's plug-in list lacks ORVANE Any Rate ($id)"
    grep -q "sample-rate=\"$rate\"" "$session/$name.ardour" || fail "the session is not at $rate Hz"
    audio="$session/interchange/$name/audiofiles"
    cp impulse.wav "$audio/source-L.wav"
    cp impulse.wav "$audio/source-R.wav"
    lua $format-bounce.log "$here/bounce.lua" "$session" $name out $frames
    for side in L R; do
        out="$audio/out%$side.wav"
        [ -f "$out" ] || fail "the $format bounce wrote no $side file"
        "$render" --compare ours.wav "$out" --tolerance $tolerance \
            || fail "the $format bounce ($side) differs from our renderer's output at $rate Hz"
        gains=$("$render" --analyze "$out" --gain-at 1000 --gain-at 1088)
        at() { sed -E "s/.* $1 Hz ([-+][0-9.]+) dB.*/\1/" <<<"$gains"; }
        g1000=$(at 1000) g1088=$(at 1088)
        echo "ardour $format $side at $rate Hz: $gains"
        near "$g1000" 6.0 0.05 && awk -v a="$g1000" -v b="$g1088" 'BEGIN { exit !(a > b + 0.5) }' \
            || fail "$format $side: $g1000 dB at 1 kHz and $g1088 dB at 1088 Hz; the bell belongs at 1 kHz"
    done
done
echo "PASS: in a 48 kHz Ardour session the any-rate edition's 1 kHz bell peaks at 1 kHz, in both formats"
