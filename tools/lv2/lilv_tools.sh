#!/usr/bin/env bash
# The bundle as Debian's LV2 tools see it, one check per mode:
#   lilv_tools.sh validate BUNDLE_DIR
#       lv2_validate (sord_validate against the LV2 vocabularies Debian installs) passes the .ttl
#       files the bundle ships, all three read together, with no error and no warning.
#   lilv_tools.sh info BUNDLE_DIR VST_PLUGIN.so RENDERER PRESET_DIR
#       lv2info, finding the bundle through LV2_PATH, lists the plug-in's 20 ports with the VST
#       build's parameter names, the latency port, the state interface, the inline display and
#       every preset the VST build has as an .fxp program.
#   lilv_tools.sh apply BUNDLE_DIR VST_PLUGIN.so RENDERER PRELOAD WORK_DIR
#       lv2apply renders a file with controls set by symbol; its output is our renderer's output
#       through the VST build with the same settings typed in, delayed by the 16 frames of
#       latency that lv2apply leaves uncompensated. Debian 12's lv2apply instantiates plug-ins
#       with no features at all, so PRELOAD gives it the URID map ours requires.
# Exit 0 pass, 1 fail, 77 skip (the tool is not installed).
set -euo pipefail

mode=$1
bundle=$(realpath "$2")
uri=urn:quillmere:orvane

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed (scripts/install-deps.sh test)"; }

# LV2_PATH with this bundle alone, so no other installed plug-in is read.
lv2path=$(mktemp -d)
trap 'rm -rf "$lv2path"' EXIT
ln -s "$bundle" "$lv2path/orvane.lv2"
export LV2_PATH=$lv2path

case "$mode" in
validate)
    need lv2_validate
    need sord_validate
    mapfile -t files < <(find "$bundle" -name '*.ttl' | sort)
    [ "${#files[@]}" -eq 3 ] || fail "expected 3 .ttl files in the bundle, found ${#files[@]}"
    # Together: the files describe one plug-in between them, as hosts read them.
    out=$(lv2_validate "${files[@]}" 2>&1) || true
    grep -q '^Found 0 errors' <<<"$out" || { grep -v '^Skipping' <<<"$out" >&2; fail "errors"; }
    ! grep -qi 'warn' <<<"$out" || { grep -i warn <<<"$out" >&2; fail "warnings"; }
    echo "$(printf '%s ' "${files[@]##*/}"): $(grep '^Found' <<<"$out")"
    ;;
info)
    need lv2info
    vst=$3 render=$4 presets=$5
    info=$(lv2info "$uri" 2>&1) || { echo "$info" >&2; fail "lv2info does not find $uri"; }
    grep -q 'Name: *ORVANE$' <<<"$info" || fail "lv2info shows no name ORVANE"
    grep -q 'Author: *Quillmere$' <<<"$info" || fail "lv2info shows no author Quillmere"
    grep -q 'Has latency: *yes, reported by port 19$' <<<"$info" || fail "no latency port 19"
    # lv2info lists the extension data one URI a line, in no fixed order.
    extensions=$(sed -n '/Extension Data:/,/^	[A-Z]/p' <<<"$info")
    grep -q ' http://lv2plug.in/ns/ext/state#interface$' <<<"$extensions" \
        || fail "the state interface is not listed"
    grep -q ' http://harrisonconsoles.com/lv2/inlinedisplay#interface$' <<<"$extensions" \
        || fail "the inline display is not listed"
    [ "$(grep -c '^	Port [0-9]*:$' <<<"$info")" -eq 20 ] || fail "lv2info does not list 20 ports"
    names=$(grep -P '^\t\tName:' <<<"$info" | sed 's/^[[:space:]]*Name:[[:space:]]*//')
    list=$("$render" "$vst" --list)
    for i in $(seq 0 14); do
        name=$(sed -n "$((i + 1))p" <<<"$names")
        awk -v i="$i" 'NR > 1 && $1 == i' <<<"$list" | grep -qF "  $name " \
            || fail "port $i is named \"$name\", not as the VST build's parameter $i"
    done
    shown=$(sed -n '/^	Presets:/,/^$/p' <<<"$info" | tail -n +2 | sed 's/^[[:space:]]*//' | sed '/^$/d' | sort)
    expected=$(find "$presets" -name '*.fxp' -printf '%f\n' | sed 's/\.fxp$//' | sort)
    [ -n "$expected" ] || fail "no .fxp programs in $presets"
    [ "$shown" = "$expected" ] || fail "lv2info lists the presets '$shown', the VST build has '$expected'"
    echo "lv2info: ORVANE by Quillmere, 20 ports named as the VST parameters, latency port 19,"
    echo "         the state interface and the inline display, presets: $(tr '\n' ' ' <<<"$shown")"
    ;;
apply)
    need lv2apply
    vst=$3 render=$4 preload=$5 work=$6
    rm -rf "$work" && mkdir -p "$work" && cd "$work"
    # Symbol, plain value and the same setting as typed into the VST build.
    settings=(
        "trim|-2.5|Input=-2.5"
        "low|3|Low Shelf Gain=3"
        "lf|0|Low Shelf Freq=50"
        "Bg|-4|Low Bell Gain=-4"
        "Bf|250|Low Bell Freq=250"
        "Cg|2|Mid Bell Gain=2"
        "Cq|0.7|Mid Bell Shape=0.7"
        "Df|9000|High Bell Freq=9000"
        "high|-1.5|High Shelf Gain=-1.5"
    )
    controls=(); texts=()
    for s in "${settings[@]}"; do
        IFS='|' read -r symbol plain text <<<"$s"
        controls+=(-c "$symbol" "$plain"); texts+=(--set "$text")
    done
    "$render" -q --generate input.wav --seconds 3
    LD_PRELOAD=$preload lv2apply -i input.wav -o lv2.wav "${controls[@]}" "$uri" \
        || fail "lv2apply failed"
    "$render" "$vst" -q "${texts[@]}" -i input.wav -o vst.wav
    "$render" --compare vst.wav lv2.wav --lag 16 --tolerance 0 \
        || fail "lv2apply's output is not the VST build's"
    ;;
*)
    echo "usage: $0 validate|info|apply BUNDLE_DIR ..." >&2
    exit 2
    ;;
esac
echo "PASS: $mode"
