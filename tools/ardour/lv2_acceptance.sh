#!/usr/bin/env bash
# Acceptance test of the LV2 edition in a real third-party host: Ardour 7, headless, on its
# Dummy backend, finding the bundle through LV2_PATH.
#   lv2_acceptance.sh BUNDLE_DIR VST_PLUGIN.so RENDERER WORK_DIR
# 1. A session puts the plug-in on a track by its URI; Ardour shows its name, vendor and the
#    VST build's parameter names, the two reserved ones apart (they have no LV2 port).
# 2. With controls set (plain values, as Ardour's LV2 controls take them), the bounce of an
#    impulse equals our renderer's output through the VST build, the same settings typed in.
# 3. The state Ardour saved with the session is the VST build's chunk for those settings, byte
#    for byte.
# 4. The session reopened with its port values removed, so that only the state can carry the
#    settings, renders the same samples again.
# Everything Ardour writes stays in WORK_DIR. Exit 0 pass, 1 fail, 77 skip (Ardour missing).
set -euo pipefail

bundle=$(realpath "$1")
vst=$(realpath "$2")
render=$(realpath "$3")
work=$4
here=$(dirname "$(realpath "$0")")
uri=urn:quillmere:orvane
frames=88200
impulse_at=4410

# shellcheck source=common.sh
. "$here/common.sh"
# shellcheck source=../lv2/settings.sh
. "$here/../lv2/settings.sh"

command -v ardour7-lua >/dev/null || skip "Ardour 7 is not installed (scripts/install-deps.sh test)"

isolate lv2
export LV2_PATH="$work/lv2"
cp -r "$bundle" "$work/lv2/orvane.lv2"
cd "$work"

# Port index, plain value and the same setting as our renderer types it.
settings=(
    "0|-1.5|Input=-1.5"
    "1|-2|Low Shelf Gain=-2"
    "2|0|Low Shelf Freq=50"
    "6|4.5|Mid Bell Gain=4.5"
    "7|1200|Mid Bell Freq=1200"
    "8|0.6|Mid Bell Shape=0.6"
    "9|-3|High Bell Gain=-3"
    "12|2.5|High Shelf Gain=2.5"
)
split_settings = "${settings[@]}"

"$render" -q --generate impulse.wav --signal impulse --channels 1 --seconds 2 --impulse-at $impulse_at
"$render" "$vst" -q "${texts[@]}" -b 8192 -i impulse.wav -o ours.wav --save-chunk ours.chunk

note "session: the LV2 plug-in by URI, controls set"
lua build.log "$here/build_session.lua" "$work/a" a "$uri" $frames - "${controls[@]}"
grep -q "^PLUGIN|ORVANE|Quillmere|$uri$" build.log || fail "Ardour's plug-in list lacks ORVANE by Quillmere"
"$render" "$vst" --list >vst-list.txt
# The VST build's names in index order, the reserved ones left out, against Ardour's list.
mapfile -t expected < <(awk 'NR > 1 { sub(/^ *[0-9]+  /, ""); sub(/  .*/, ""); print }' vst-list.txt \
                        | grep -v '^Reserved')
[ "${#expected[@]}" -eq 13 ] || fail "the VST build lists ${#expected[@]} parameters that are not reserved"
for i in $(seq 0 12); do
    name=$(grep "^PARAM|$i|" build.log | cut -d'|' -f3)
    [ "$name" = "${expected[$i]}" ] \
        || fail "parameter $i is \"$name\" in Ardour, not the VST build's \"${expected[$i]}\""
done
echo "Ardour shows ORVANE by Quillmere with the VST build's 13 parameter names that have ports"
audio="$work/a/interchange/a/audiofiles"
cp impulse.wav "$audio/source-L.wav"
cp impulse.wav "$audio/source-R.wav"
lua bounce.log "$here/bounce.lua" "$work/a" a out $frames
for side in L R; do
    "$render" --compare ours.wav "$audio/out%$side.wav" --tolerance 0 \
        || fail "the bounce ($side) differs from our renderer's output through the VST build"
done

note "the state Ardour saved is the VST build's chunk"
state=$(grep -l "$uri:state" "$work"/a/plugins/*/state*/state.ttl | head -1)
[ -n "$state" ] || fail "no saved state of the plug-in in the session"
awk '/rdf:value """/ { on = 1; sub(/.*"""/, "") } on { line = $0; sub(/""".*/, "", line); printf "%s", line }
     on && /"""\^\^/ { exit }' "$state" | base64 -d >saved.chunk || fail "the saved state is not base64"
cmp saved.chunk ours.chunk || fail "the saved state differs from the VST build's chunk"
echo "saved state: $(stat -c %s saved.chunk) bytes, the VST chunk's"

note "reopened with the port values removed: the state alone restores the settings"
sed -i '/<Port symbol=/d' "$work/a/a.ardour"
! grep -q '<Port symbol=' "$work/a/a.ardour" || fail "the port values are still in the session"
lua again.log "$here/bounce.lua" "$work/a" a again $frames
for side in L R; do
    "$render" --compare "$audio/out%$side.wav" "$audio/again%$side.wav" --tolerance 0 \
        || fail "the reopened session renders differently ($side)"
done

echo "PASS: Ardour hosts the LV2 edition by URI, renders it like the VST build, and restores its state"
