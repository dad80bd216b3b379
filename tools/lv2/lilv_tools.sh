#!/usr/bin/env bash
# The bundle as Debian's LV2 tools and hosts see it, one check per mode:
#   lilv_tools.sh validate BUNDLE_DIR
#       lv2_validate (sord_validate against the LV2 vocabularies Debian installs, and our own
#       declaration of the two MOD properties the bundle uses) passes the .ttl files the bundle
#       ships, all three read together, with no error and no warning; without that declaration
#       it reports the two properties as undefined and unlabelled, and nothing else.
#   lilv_tools.sh info BUNDLE_DIR VST_PLUGIN.so RENDERER PRESET_DIR
#       lv2info, finding the bundle through LV2_PATH, lists each of the two plug-ins (the
#       default edition and the any-rate one) with 19 ports with the VST build's parameter names
#       (the reserved ones have no port), the latency port, the state interface, the inline
#       display and every preset the VST build has as an .fxp program.
#   lilv_tools.sh apply|lv2file|ecasound|gstreamer|ffmpeg BUNDLE_DIR VST_PLUGIN.so RENDERER WORK_DIR
#       That host renders a file with the controls set (by symbol, or for ecasound in port
#       order), with no help of ours: Debian's lv2apply and ecasound pass no features at all.
#       GStreamer's lv2 element and ffmpeg's lv2 filter are run in the forms the README gives
#       (GStreamer's properties with enable=true, ffmpeg's URI with its colons escaped twice).
#       Its output is our renderer's output through the VST build with the same settings typed
#       in, delayed by the 16 frames of latency these hosts leave uncompensated; lv2apply's
#       through the any-rate edition too, which at 44.1 kHz is the default edition.
#   lilv_tools.sh bench BUNDLE_DIR
#       lv2bench, which also passes no features, runs both plug-ins.
# Exit 0 pass, 1 fail, 77 skip (the tool is not installed).
set -euo pipefail

mode=$1
bundle=$(realpath "$2")
uri=urn:quillmere:orvane
any_rate_uri=urn:quillmere:orvane-any-rate

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed (scripts/install-deps.sh test)"; }

# LV2_PATH with this bundle alone, so no other installed plug-in is read.
lv2path=$(mktemp -d)
trap 'rm -rf "$lv2path"' EXIT
ln -s "$bundle" "$lv2path/orvane.lv2"
export LV2_PATH=$lv2path

# shellcheck source=settings.sh
. "$(dirname "$0")/settings.sh"
# The settings both hosts get; the ports not named keep their defaults.
settings=("${lv2_test_settings[@]}")
# Every control input in port order with its default, for hosts that take them by position.
port_defaults=(
    "trim|0" "low_shelf_gain|1" "low_shelf_freq|1" "low_gain|1" "low_freq|100" "low_shape|0.2"
    "mid_gain|-0.5" "mid_freq|800" "mid_shape|0.2" "high_gain|0.75" "high_freq|5000"
    "high_shape|0.4" "high_shelf_gain|1" "enable|1"
)

# Writes input.wav (3 s of the renderer's test signal) and vst.wav (the VST build's output with
# the settings), in the current folder.
reference() {
    split_settings -c "${settings[@]}"
    "$render" -q --generate input.wav --seconds 3
    "$render" "$vst" -q "${texts[@]}" -i input.wav -o vst.wav
}

# The host's output against the VST build's, bit for bit, 16 frames late.
same_as_vst() {
    "$render" --compare vst.wav "$1" --lag 16 --tolerance 0 \
        || fail "$2's output is not the VST build's"
}

case "$mode" in
validate)
    need lv2_validate
    need sord_validate
    mapfile -t files < <(find "$bundle" -name '*.ttl' | sort)
    [ "${#files[@]}" -eq 3 ] || fail "expected 3 .ttl files in the bundle, found ${#files[@]}"
    # Together: the files describe one plug-in between them, as hosts read them.
    out=$(lv2_validate "$(dirname "$0")/mod_vocabulary.ttl" "${files[@]}" 2>&1) || true
    grep -q '^Found 0 errors' <<<"$out" || { grep -v '^Skipping' <<<"$out" >&2; fail "errors"; }
    ! grep -qi 'warn' <<<"$out" || { grep -i warn <<<"$out" >&2; fail "warnings"; }
    echo "$(printf '%s ' "${files[@]##*/}"): $(grep '^Found' <<<"$out")"
    # Alone, without that declaration, the validator knows nothing of the two MOD properties
    # and reports each twice for each plug-in of the bundle, as the README says; and nothing else.
    bare=$(lv2_validate "${files[@]}" 2>&1) || true
    kinds=$(grep -E '^(error|warning)' <<<"$bare" | sort -u)
    expected=$(printf '%s\n' "error: Property <http://moddevices.com/ns/mod#brand> has no label" \
        "error: Property <http://moddevices.com/ns/mod#label> has no label" \
        "error: Use of undefined property" | sort)
    # Each report with the lines below it, one to a line: every one must name a MOD property.
    reports=$(grep -v '^Skipping\|^Found' <<<"$bare" | awk '/^(error|warning)/ { if (r != "") print r; r = $0; next } { r = r " " $0 } END { if (r != "") print r }')
    plugins=$(grep -c 'a lv2:Plugin' "$bundle/manifest.ttl")
    [ "$kinds" = "$expected" ] && ! grep -v 'moddevices.com/ns/mod#\(brand\|label\)' <<<"$reports" >/dev/null \
        && [ "$(wc -l <<<"$reports")" -eq $((4 * plugins)) ] \
        || { echo "$bare" | grep -v '^Skipping' >&2; fail "the bare run reports otherwise than the README says"; }
    echo "alone: $(grep '^Found' <<<"$bare"), four for each of the $plugins plug-ins, each about mod:brand or mod:label"
    ;;
info)
    need lv2info
    vst=$3 render=$4 presets=$5
    list=$("$render" "$vst" --list)
    mapfile -t expected < <(awk 'NR > 1 { sub(/^ *[0-9]+  /, ""); sub(/  .*/, ""); print }' \
                            <<<"$list" | grep -v '^Reserved')
    [ "${#expected[@]}" -eq 13 ] || fail "the VST build lists ${#expected[@]} unreserved parameters"
    programs=$(find "$presets" -maxdepth 1 -name '*.fxp' -printf '%f\n' | sed 's/\.fxp$//' | sort)
    [ -n "$programs" ] || fail "no .fxp programs in $presets"
    # Both editions, with the same ports and presets.
    for edition in "$uri|ORVANE" "$any_rate_uri|ORVANE Any Rate"; do
        IFS='|' read -r plugin name <<<"$edition"
        info=$(lv2info "$plugin" 2>&1) || { echo "$info" >&2; fail "lv2info does not find $plugin"; }
        grep -q "Name: *$name\$" <<<"$info" || fail "lv2info shows no name $name"
        grep -q 'Author: *Quillmere$' <<<"$info" || fail "lv2info shows no author Quillmere"
        grep -q 'Has latency: *yes, reported by port 18$' <<<"$info" || fail "no latency port 18"
        # lv2info lists the extension data one URI a line, in no fixed order.
        extensions=$(sed -n '/Extension Data:/,/^	[A-Z]/p' <<<"$info")
        grep -q ' http://lv2plug.in/ns/ext/state#interface$' <<<"$extensions" \
            || fail "the state interface is not listed"
        grep -q ' http://harrisonconsoles.com/lv2/inlinedisplay#interface$' <<<"$extensions" \
            || fail "the inline display is not listed"
        grep -q 'Required Features:$' <<<"$info" && \
            sed -n '/Required Features:/,/Optional Features:/p' <<<"$info" | grep -q 'http' \
            && fail "a feature is required"
        [ "$(grep -c '^	Port [0-9]*:$' <<<"$info")" -eq 19 ] || fail "lv2info does not list 19 ports"
        names=$(grep -P '^\t\tName:' <<<"$info" | sed 's/^[[:space:]]*Name:[[:space:]]*//')
        for i in $(seq 0 12); do
            port=$(sed -n "$((i + 1))p" <<<"$names")
            [ "$port" = "${expected[$i]}" ] \
                || fail "port $i is named \"$port\", not as the VST build's \"${expected[$i]}\""
        done
        [ "$(sed -n 14p <<<"$names")" = Enable ] || fail "port 13 is not the bypass switch"
        shown=$(sed -n '/^	Presets:/,/^$/p' <<<"$info" | tail -n +2 | sed 's/^[[:space:]]*//' | sed '/^$/d' | sort)
        [ "$shown" = "$programs" ] \
            || fail "lv2info lists the presets '$shown' for $plugin, the VST build has '$programs'"
        echo "lv2info: $name by Quillmere, 19 ports named as the VST parameters, latency port 18,"
        echo "         no required feature, the state interface, the inline display, presets: $(tr '\n' ' ' <<<"$shown")"
    done
    ;;
apply|lv2file|ecasound|gstreamer|ffmpeg)
    tool=$mode
    [ "$mode" = apply ] && tool=lv2apply
    [ "$mode" = gstreamer ] && tool=gst-launch-1.0
    need "$tool"
    if [ "$mode" = gstreamer ]; then
        gst-inspect-1.0 lv2 >/dev/null 2>&1 \
            || skip "GStreamer's lv2 element is not installed (gstreamer1.0-plugins-bad)"
    fi
    vst=$(realpath "$3") render=$(realpath "$4") work=$5
    rm -rf "$work" && mkdir -p "$work" && cd "$work"
    reference
    case "$mode" in
    apply)
        lv2apply -i input.wav -o lv2.wav "${controls[@]}" "$uri"
        # At 44.1 kHz the any-rate edition is the default one.
        lv2apply -i input.wav -o any-rate.wav "${controls[@]}" "$any_rate_uri"
        ;;
    lv2file)
        split_settings -p "${settings[@]}"
        lv2file -i input.wav -o lv2.wav "${controls[@]}" "$uri"
        ;;
    ecasound)
        # ecasound takes every control input by position, and a missing one as 0: all of them,
        # the settings in place of the defaults.
        values=()
        for d in "${port_defaults[@]}"; do
            IFS='|' read -r symbol value <<<"$d"
            for s in "${settings[@]}"; do
                IFS='|' read -r name plain _ <<<"$s"
                [ "$name" = "$symbol" ] && value=$plain
            done
            values+=("$value")
        done
        ecasound -q -f:f32_le,2,44100 -i input.wav -o lv2.wav \
            -elv2:"$uri","$(IFS=,; echo "${values[*]}")"
        ;;
    gstreamer)
        # The element is named after the URI; its properties are the symbols with '-' for '_',
        # and the bypass switch a boolean that starts false whatever the plug-in's default. A
        # registry of its own, so that no other test's or user's cache is read or written.
        export GST_REGISTRY=$PWD/gst-registry.bin
        split_settings = "${settings[@]}"
        properties=(enable=true)
        for c in "${controls[@]}"; do properties+=("${c//_/-}"); done
        gst-launch-1.0 -q filesrc location=input.wav ! wavparse ! audioconvert \
            ! urn-quillmere-orvane "${properties[@]}" \
            ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=lv2.wav
        ;;
    ffmpeg)
        # The URI's colons escaped twice: once for the filter graph, once for the option parser.
        split_settings = "${settings[@]}"
        ffmpeg -nostdin -v error -y -i input.wav \
            -af 'lv2=p=urn\\:quillmere\\:orvane:c='"$(IFS='|'; echo "${controls[*]}")" \
            -c:a pcm_f32le lv2.wav
        ;;
    esac >host.log 2>&1 || { cat host.log >&2; fail "$tool failed"; }
    same_as_vst lv2.wav "$tool"
    [ "$mode" != apply ] || same_as_vst any-rate.wav "$tool with the any-rate edition"
    ;;
bench)
    need lv2bench
    for plugin in "$uri" "$any_rate_uri"; do
        out=$(lv2bench "$plugin" 2>&1) || { echo "$out" >&2; fail "lv2bench failed"; }
        grep -q "$plugin\b" <<<"$out" || { echo "$out" >&2; fail "lv2bench did not run $plugin"; }
        echo "lv2bench: $(grep "$plugin\b" <<<"$out")"
    done
    ;;
*)
    echo "usage: $0 validate|info|apply|lv2file|ecasound|gstreamer|ffmpeg|bench BUNDLE_DIR ..." >&2
    exit 2
    ;;
esac
echo "PASS: $mode"
