#!/usr/bin/env bash
# A shipped PipeWire filter-chain configuration (packaging/pipewire/orvane-eq.conf, or
# orvane-eq-any-rate.conf with the any-rate edition) in a private PipeWire daemon: its own runtime
# folder, a null sink as the driver, the configuration dropped into the daemon's conf.d folder as
# the README tells users to, and no session manager (the test configures and links the ports
# itself).
#   pipewire.sh CONF BUNDLE_DIR VST_PLUGIN.so RENDERER MINI_HOST WORK_DIR
# VST_PLUGIN.so is the VST library of the configuration's edition.
# 1. The graph at 44100 Hz, the controls set in the configuration: a file played into the
#    "Orvane Equalizer" sink with pw-cat and recorded at the null sink's monitor is, from the
#    measured lag on, bit-identical to orvane-render's output through the VST build.
# 2. The graph at 48000 Hz, as most PipeWire systems run, the configuration as shipped and a
#    narrow +6 dB bell at 1 kHz set live with `pw-cli set-param` (the README's command): the
#    recorded response of a 48 kHz impulse peaks at 1 kHz, not 8.8 % higher: the default
#    edition's streams run at 44100 Hz with PipeWire resampling around them; the any-rate
#    edition's, which have no fixed rate, run at the graph's, where its output is also the
#    renderer's at 48 kHz, bit for bit.
# Exit 0 pass, 1 fail, 77 skip (PipeWire is not installed or its daemon cannot start here).
set -euo pipefail

conf=$(realpath "$1")
bundle=$(realpath "$2")
vst=$(realpath "$3")
render=$(realpath "$4")
host=$(realpath "$5")
work=$6

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
for tool in pipewire pw-cat pw-record pw-cli pw-link; do
    command -v $tool >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done

# The equalizer's two nodes, as the configuration names them; no fixed rate: the graph's.
input_node=$(sed -n 's/^ *node.name *= *"\(effect_input[^"]*\)".*/\1/p' "$conf")
output_node=$(sed -n 's/^ *node.name *= *"\(effect_output[^"]*\)".*/\1/p' "$conf")
[ -n "$input_node" ] && [ -n "$output_node" ] || fail "$conf names no effect_input/effect_output nodes"
fixed_rate=$(sed -n 's/^ *audio.rate *= *\([0-9]*\).*/\1/p' "$conf")

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
cd "$work"
mkdir -p lv2
ln -s "$bundle" lv2/orvane.lv2
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
trap cleanup EXIT

# The daemon's own configuration: the native protocol, the nodes and links the test makes, and a
# null sink that drives the graph at RATE, its monitor ports carrying what is played into it.
# The daemon has no real-time priority here and shares the machine with other tests: cycles of
# 8192 frames (190 ms) leave it time enough that no cycle is missed and no sample lost.
write_daemon_conf() {  # write_daemon_conf DIR RATE
    mkdir -p "$1/daemon.conf.d"
    cat >"$1/daemon.conf" <<EOF
context.properties = {
    default.clock.rate          = $2
    default.clock.allowed-rates = [ $2 ]
    default.clock.quantum       = 8192
    default.clock.min-quantum   = 8192
    default.clock.max-quantum   = 8192
    core.daemon                 = true
    core.name                   = pipewire-0
    support.dbus                = false
    mem.allow-mlock             = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = adapter
      args = {
          factory.name   = support.null-audio-sink
          node.name      = null-sink
          media.class    = Audio/Sink
          audio.rate     = $2
          audio.position = [ FL FR ]
          node.driver    = true
          object.linger  = true
          adapter.auto-port-config = { mode = dsp monitor = true control = false position = preserve }
      }
    }
]
EOF
}

node_id() {  # the id of the node named $1, empty while there is none
    timeout 5 pw-cli ls Node 2>/dev/null | awk -v n="\"$1\"" '$1 == "id" { id = $2 } $1 == "node.name" && $3 == n { print id }' | tr -d ,
}
wait_node() {
    local i id
    for i in $(seq 100); do
        id=$(node_id "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no node $1 appeared"
}
# With no session manager the test gives each stream its ports in the graph's sample format,
# as a session manager would; the stream's own converter resamples between the two.
dsp_ports() {  # dsp_ports NODE Input|Output RATE
    timeout 5 pw-cli set-param "$(wait_node "$1")" PortConfig "{ \"direction\": \"$2\", \"mode\": \"dsp\",
        \"monitor\": false, \"control\": false, \"format\": { \"mediaType\": \"audio\",
        \"mediaSubtype\": \"raw\", \"format\": \"F32P\", \"rate\": $3, \"channels\": 2,
        \"position\": [ \"FL\", \"FR\" ] } }" >/dev/null || fail "cannot configure the ports of $1"
}
link() {  # link FROM_NODE FROM_PREFIX TO_NODE TO_PREFIX: FL to FL, FR to FR
    local side i
    for side in FL FR; do
        for i in $(seq 50); do
            timeout 5 pw-link "$1:$2_$side" "$3:$4_$side" 2>/dev/null && continue 2
            sleep 0.1
        done
        fail "cannot link $1:$2_$side to $3:$4_$side"
    done
}

# run_graph NAME RATE FRAGMENT INPUT RECORDING [LIVE_PARAMS]: a daemon with the configuration
# FRAGMENT at RATE; the filter's output into the null sink and the sink's monitor recorded;
# LIVE_PARAMS (pw-cli Props params) set on the equalizer; then INPUT played into the equalizer.
run_graph() {
    local name=$1 rate=$2 fragment=$3 input=$4 recording=$5 live=${6:-}
    local dir=$work/$name
    mkdir -p "$dir/run"
    write_daemon_conf "$dir" "$rate"
    cp "$fragment" "$dir/daemon.conf.d/orvane-eq.conf"
    export XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run
    PIPEWIRE_CONFIG_DIR=$dir LV2_PATH=$work/lv2 pipewire -c daemon.conf >"$dir/daemon.log" 2>&1 &
    pids+=($!)
    local i
    for i in $(seq 50); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.1; done
    if [ ! -S "$dir/run/pipewire-0" ]; then
        # A configuration the filter-chain refuses stops the daemon too: that is a failure.
        ! grep -qE 'mod.filter-chain|libpipewire-module-filter-chain' "$dir/daemon.log" \
            || fail "the filter-chain refuses the configuration: $(grep -E '^\[E\]|can.t load' "$dir/daemon.log" | head -n 5)"
        skip "the PipeWire daemon does not start here: $(tail -n 3 "$dir/daemon.log")"
    fi
    [ -n "$(node_id "$input_node")" ] || { sleep 1; [ -n "$(node_id "$input_node")" ]; } \
        || fail "the filter-chain did not load the configuration: $(grep -E '\]\[E\]|^\[E\]' "$dir/daemon.log" | tail -n 5)"

    # Every control the configuration names must be one of the plug-in's.
    ! grep -q 'parse_control.*can not be set' "$dir/daemon.log" \
        || fail "the plug-in lacks controls the configuration sets: $(grep -o "control '[^']*' can not be set" "$dir/daemon.log" | tr '\n' ' ')"
    dsp_ports "$input_node" Input "$rate"
    dsp_ports "$output_node" Output "$rate"
    link "$output_node" output null-sink playback
    pw-record -P '{ node.name = orvane-test-record }' --rate "$rate" --channels 2 --format f32 \
        "$recording" >"$dir/record.log" 2>&1 &
    local recorder=$!
    pids+=($recorder)
    dsp_ports orvane-test-record Input "$rate"
    link null-sink monitor orvane-test-record input
    if [ -n "$live" ]; then
        timeout 5 pw-cli set-param "$input_node" Props "{ params = [ $live ] }" >/dev/null \
            || fail "pw-cli set-param failed"
        sleep 1
    fi
    # pw-cat's stream waits, unscheduled, until it is linked: nothing of the file is lost.
    pw-cat -p -P '{ node.name = orvane-test-play }' "$input" >"$dir/play.log" 2>&1 &
    local player=$!
    pids+=($player)
    dsp_ports orvane-test-play Output "$rate"
    link orvane-test-play output "$input_node" playback
    wait "$player" || fail "pw-cat failed: $(cat "$dir/play.log")"
    sleep 0.5
    kill -INT "$recorder"
    wait "$recorder" || true
    cleanup
    [ -s "$recording" ] || fail "pw-record wrote nothing"
}

# Sets control SYMBOL to VALUE in a copy of the configuration: "SYMBOL=VALUE ...".
configured() {  # configured OUT SETTING...
    local out=$1; shift
    cp "$conf" "$out"
    local s
    for s in "$@"; do
        grep -qE "^ +${s%%=*} += " "$out" || fail "the configuration has no control ${s%%=*}"
        sed -i -E "s/^( +${s%%=*} += )[^ ]+/\1${s#*=}/" "$out"
    done
}

# 1. At 44100 Hz: bit for bit.
"$render" -q --generate music.wav --seconds 2
# pw-cat leaves out the last partial period: a second of silence after the music.
"$host" cut music.wav input.wav 0 132300
configured bells.conf trim=-1.5 low_shelf_gain=2 low_gain=-3 low_freq=300 mid_gain=4 mid_freq=1500 \
    mid_shape=0.6 high_gain=-2 high_shelf_gain=3
"$render" "$vst" -q --set "Input=-1.5" --set "Low Shelf Gain=2" --set "Low Bell Gain=-3" \
    --set "Low Bell Freq=300" --set "Mid Bell Gain=4" --set "Mid Bell Freq=1500" \
    --set "Mid Bell Shape=0.6" --set "High Bell Gain=-2" --set "High Bell Freq=5000" \
    --set "High Bell Shape=0.4" --set "High Shelf Gain=3" -i input.wav -o expected.wav
run_graph at44100 44100 bells.conf input.wav recorded.wav
# The filter-chain leaves the plug-in's latency in: the first sound of the recording is where
# the input's first sound went in, and the renderer's output lines up the latency after it.
latency=$("$render" "$vst" --info | sed -n 's/.*latency \([0-9]*\) frames.*/\1/p')
onset=$("$host" first-sound recorded.wav)
[ "$onset" -ge 0 ] || fail "nothing was recorded"
lag=$(( onset - $("$host" first-sound input.wav) + latency ))
"$host" cut recorded.wav aligned.wav "$lag" 132300
"$render" --compare expected.wav aligned.wav --tolerance 0 \
    || fail "the recording at 44100 Hz differs from the renderer's output"
echo "44100 Hz graph: the sink's output is the renderer's, bit for bit, at a lag of $lag frames" \
     "(the plug-in's $latency frames of latency included)"

# 2. At 48000 Hz: the bell where its control says.
"$render" -q --generate impulse.wav --signal impulse --generate-rate 48000 --seconds 1 --impulse-at 4800
"$host" cut impulse.wav impulse-padded.wav 0 96000
run_graph at48000 48000 "$conf" impulse-padded.wav recorded48.wav \
    '"orvane:mid_gain" 6.0 "orvane:mid_freq" 1000.0 "orvane:mid_shape" 0.95'
start=$("$host" first-sound recorded48.wav)
[ "$start" -ge 0 ] || fail "nothing was recorded at 48000 Hz"
# The resampler's pre-ringing comes before the impulse: begin a little earlier.
from=$(( start > 480 ? start - 480 : 0 ))
"$host" cut recorded48.wav response48.wav "$from" 48000
gains=$("$render" --analyze response48.wav --gain-at 1000 --gain-at 1088)
echo "48000 Hz graph: $gains"
at() { sed -E "s/.* $1 Hz ([-+][0-9.]+) dB.*/\1/" <<<"$gains"; }
g1000=$(at 1000) g1088=$(at 1088)
awk -v a="$g1000" -v b="$g1088" 'BEGIN { d = a - 6.0; if (d < 0) d = -d; exit !(d <= 0.1 && a > b + 0.5) }' \
    || fail "at 48000 Hz the bell set to 1 kHz reads $g1000 dB at 1 kHz and $g1088 dB at 1088 Hz"
if [ -z "$fixed_rate" ]; then
    # Nothing resampled: the graph's output is the renderer's at the file's rate, to the bit,
    # with the configuration's flat gains and the bell set live.
    "$render" "$vst" -q --set "Low Shelf Gain=0" --set "Low Bell Gain=0" --set "High Bell Gain=0" \
        --set "High Shelf Gain=0" --set "Mid Bell Gain=6" --set "Mid Bell Freq=1000" \
        --set "Mid Bell Shape=0.95" -i impulse-padded.wav -o expected48.wav
    # The same first sample over the threshold in both: the recording lags by the difference.
    lag=$(( start - $("$host" first-sound expected48.wav) ))
    "$host" cut recorded48.wav aligned48.wav "$lag" 96000
    "$render" --compare expected48.wav aligned48.wav --tolerance 0 \
        || fail "the recording at 48000 Hz differs from the renderer's output"
    echo "48000 Hz graph: the sink's output is the renderer's at 48000 Hz, bit for bit"
fi
echo "PASS: the shipped configuration equalizes like the renderer, at 1 kHz on a 48 kHz graph"
