#!/usr/bin/env bash
# Acceptance test in a real third-party host: Ardour 7, headless, on its Dummy backend.
#   acceptance.sh PLUGIN.so RENDERER WORK_DIR
# 1. Ardour's scanner finds the plug-in with its name, vendor and unique id; a session shows
#    its 15 parameters.
# 2. An impulse through a session with only the mid bell at +6 dB at 1 kHz (all other gains
#    0 dB, set as normalized values the way a host automates them) reads +6.0 dB at 1 kHz and
#    about 0 dB at 100 Hz and 10 kHz.
# 3. Our own renderer, given the chunk Ardour saved, renders the same input to the same samples.
# 4. That chunk, put into a fresh session, renders the same output again.
# Everything Ardour writes (config, cache, sessions) stays in WORK_DIR. Exit 0 pass, 1 fail,
# 77 skip (Ardour missing and not installable).
set -euo pipefail

plugin=$(realpath "$1")
render=$(realpath "$2")
work=$3
here=$(dirname "$(realpath "$0")")
uid=1330796110     # 'ORVN'
rate=44100
frames=88200       # two seconds: FFT bins fall on every half hertz
impulse_at=4410

# shellcheck source=common.sh
. "$here/common.sh"

if ! command -v ardour7-lua >/dev/null || [ ! -x /usr/lib/ardour7/ardour-vst-scanner ]; then
    note "installing Ardour 7 (apt-get, --no-install-recommends)"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
    if ! (timeout 600 $sudo apt-get install -y --no-install-recommends ardour) >/dev/null 2>&1; then
        skip "Ardour 7 is not installed and 'apt-get install ardour' failed (no root or no archive)"
    fi
fi

isolate vst
export LXVST_PATH="$work/vst" VST_PATH="$work/vst"
cp "$plugin" "$work/vst/orvane.so"
# Ardour takes a cache entry as stale unless it is newer than the library, and stamps the entry
# in whole seconds: date the copy a minute back so a scan in the same second still counts.
touch -d "@$(( $(date +%s) - 60 ))" "$work/vst/orvane.so"
cd "$work"

# Magnitude in dB at one frequency, from the renderer's response CSV.
magnitude() { awk -F, -v f="$2" 'NR > 1 && $1 + 0 == f { print $2; exit }' "$1"; }
near() { awk -v x="$1" -v want="$2" -v tol="$3" 'BEGIN { d = x - want; if (d < 0) d = -d; exit !(d <= tol) }'; }

note "scan"
timeout 60 env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$work/vst/orvane.so" \
    >scan.log 2>&1 || { cat scan.log >&2; fail "Ardour's scanner failed on the plug-in"; }
info=$(cat "$XDG_CACHE_HOME"/ardour7/vst/*.v2i 2>/dev/null) || fail "the scanner wrote no cache entry"
for want in 'name="ORVANE"' 'creator="Quillmere"' "id=\"$uid\"" 'n_inputs="2"' 'n_outputs="2"'; do
    grep -qF "$want" <<<"$info" || fail "the scanner's entry lacks $want: $info"
done
echo "scanner: ORVANE by Quillmere, id $uid, 2 in / 2 out"

"$render" -q --generate impulse.wav --signal impulse --channels 1 --generate-rate $rate \
    --seconds 2 --impulse-at $impulse_at

# Normalized values: gains span -6..6 dB, so 0 dB is 0.5 and +6 dB is 1; the mid bell's
# frequency is logarithmic over 150..7500 Hz.
cf=$(awk 'BEGIN { printf "%.9f", log(1000 / 150) / log(7500 / 150) }')
settings=(2=0.5 4=0.5 7=1.0 8=$cf 10=0.5 13=0.5)

# Builds a session (settings or a chunk), adds the impulse as a take, bounces it.
session() {
    local name=$1 chunk=$2; shift 2
    lua "$name-build.log" "$here/build_session.lua" "$work/$name" "$name" $uid $frames "$chunk" "$@"
    local audio="$work/$name/interchange/$name/audiofiles"
    cp impulse.wav "$audio/source-L.wav"
    cp impulse.wav "$audio/source-R.wav"
    lua "$name-bounce.log" "$here/bounce.lua" "$work/$name" "$name" out $frames
    [ -f "$audio/out%L.wav" ] && [ -f "$audio/out%R.wav" ] || fail "the bounce of $name wrote no files"
}

note "session a: mid bell +6 dB at 1 kHz"
session a - "${settings[@]}"
grep -q "^PLUGIN|ORVANE|Quillmere|$uid" a-build.log || fail "Ardour's plug-in list lacks ORVANE by Quillmere"
count=$(grep -c '^PARAM|' a-build.log)
[ "$count" -eq 15 ] || fail "Ardour shows $count parameters, not 15"
grep -q '^PARAM|7|Mid Bell Gain$' a-build.log || fail "parameter 7 is not \"Mid Bell Gain\" in Ardour"
echo "session: 15 parameters"

a_out="$work/a/interchange/a/audiofiles"
"$render" -q --analyze "$a_out/out%L.wav" --response a-left.csv
"$render" -q --analyze "$a_out/out%R.wav" --response a-right.csv
for side in left right; do
    m100=$(magnitude a-$side.csv 100); m1k=$(magnitude a-$side.csv 1000); m10k=$(magnitude a-$side.csv 10000)
    echo "ardour $side: 100 Hz $m100 dB, 1 kHz $m1k dB, 10 kHz $m10k dB"
    near "$m1k" 6.0 0.05 || fail "$side: $m1k dB at 1 kHz, expected +6.0"
    # The modelled bell is broad; its skirts stay under 1 dB this far from the centre.
    near "$m100" 0.0 1.0 || fail "$side: $m100 dB at 100 Hz, expected about 0"
    near "$m10k" 0.0 1.0 || fail "$side: $m10k dB at 10 kHz, expected about 0"
done

note "our renderer with the chunk Ardour saved"
sed -n 's/.*<chunk[^>]*>\([^<]*\)<\/chunk>.*/\1/p' a/a.ardour | head -1 >a-chunk.b64
[ -s a-chunk.b64 ] || fail "no plug-in chunk in the saved session"
base64 -d a-chunk.b64 >a.chunk || fail "the saved chunk is not base64"
"$render" "$work/vst/orvane.so" -q --load-chunk a.chunk -b 8192 -i impulse.wav -o ours.wav
"$render" --compare ours.wav "$a_out/out%L.wav" --tolerance 1e-6 || fail "left channel differs from our renderer"
"$render" --compare ours.wav "$a_out/out%R.wav" --tolerance 1e-6 || fail "right channel differs from our renderer"

note "session b: fresh, defaults replaced by the saved chunk"
session b a-chunk.b64
b_out="$work/b/interchange/b/audiofiles"
"$render" --compare "$b_out/out%L.wav" "$a_out/out%L.wav" --tolerance 1e-6 || fail "session b renders differently (left)"
"$render" --compare "$b_out/out%R.wav" "$a_out/out%R.wav" --tolerance 1e-6 || fail "session b renders differently (right)"

echo "PASS: Ardour scans, equalizes, saves and restores the plug-in like our renderer"
