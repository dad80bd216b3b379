#!/usr/bin/env bash
# The README's commands, run as written. Each block the README marks with "<!-- test: NAME -->"
# (the indented block that follows the mark) runs line by line, continuation lines joined, in a
# scratch folder with a home folder of its own; a line "# response: ..." is the output the
# command before it must print. Two ways:
#   readme_commands.sh tree SOURCE_DIR BUILD_DIR WORK_DIR
#       From a build tree, as the README says to call the tools before an install: the renderer
#       of BUILD_DIR as `orvane-render` (which then takes that build's plug-in itself), the
#       presets from BUILD_DIR/presets instead of /usr/share/orvane/presets, the build tree in
#       place of build/native, and LV2_PATH=~/lv2-orvane for the LV2 hosts, as set up by the
#       README's own lilv example. Also checks the README's table of controls, and the
#       PipeWire configuration's ranges, against what the plug-in itself says (--info).
#   readme_commands.sh installed SOURCE_DIR WORK_DIR
#       After the packages are installed: the installed renderer, plug-ins and presets, nothing
#       set in the environment.
# The LV2 hosts' outputs (GStreamer, ffmpeg) must be the renderer's with the same settings,
# bit for bit, 16 frames late, as the README says.
# Exit 0 pass, 1 fail, 77 skip (a tool the README runs is not installed).
set -euo pipefail

mode=$1
source=$(realpath "$2")
readme=$source/README.md
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
case $mode in
tree) build=$(realpath "$3") work=$4 ;;
installed) build="" work=$3 ;;
*) echo "usage: $0 tree SOURCE BUILD WORK | installed SOURCE WORK" >&2; exit 2 ;;
esac
for tool in gst-launch-1.0 ffmpeg lv2info; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done

rm -rf "$work"
mkdir -p "$work/home" "$work/bin" "$work/run"
work=$(realpath "$work")
export HOME=$work/home
unset VST_PATH LXVST_PATH LV2_PATH
export GST_REGISTRY=$work/gst-registry.bin
if [ "$mode" = tree ]; then
    ln -s "$build/tools/orvane-render" "$work/bin/orvane-render"
    export PATH=$work/bin:$PATH
fi
render=$(command -v orvane-render) || fail "no orvane-render to run"

# shellcheck source=tests/tools/readme_block.sh
. "$(dirname "$0")/readme_block.sh"
# The build tree's paths in tree mode.
localise() {
    if [ "$mode" = tree ]; then
        sed -e "s|[\$]PWD/build/native|$build|g" -e "s#\(^\|[ =]\)build/native/#\1$build/#g" \
            -e "s|/usr/share/orvane/presets/|$build/presets/|g"
    else
        cat
    fi
}

# Runs block NAME in the scratch folder; every command must succeed, and print what a
# "# response:" line after it gives.
run_block() {
    local name=$1 line output="" count=0
    mapfile -t lines < <(readme_block "$readme" "$name" | localise)
    [ "${#lines[@]}" -gt 0 ] || fail "the README has no block '$name'"
    for line in "${lines[@]}"; do
        case $line in
        "# response:"*)
            grep -qxF "${line#\# }" <<<"$output" \
                || fail "README block '$name': after the command before it, expected '${line#\# }', got: $output"
            continue ;;
        "#"* | "") continue ;;
        esac
        output=$(cd "$work/run" && bash -c "$line" 2>&1) || fail "README block '$name': '$line' failed: $output"
        count=$((count + 1))
    done
    echo "README block '$name': $count commands ran as written"
}

if [ "$mode" = tree ]; then
    # The table of controls against the plug-in's own --info: name, range, unit and default.
    info=$("$render" -q --info)
    rows=$(sed -n '/<!-- test: parameters -->/,/^$/p' "$readme" | grep '^| [A-Z]' | grep -v '^| control ')
    [ -n "$rows" ] || fail "the README has no table of controls"
    count=0
    while IFS='|' read -r _ names range unit default _; do
        IFS=, read -ra each <<<"$names"
        for name in "${each[@]}"; do
            name=$(xargs <<<"$name") range=$(xargs <<<"$range") unit=$(xargs <<<"$unit")
            default=$(xargs <<<"$default")
            shown=$(awk -v n="$name" '
                { line = $0; sub(/^ *[0-9]+  /, "", line) }
                index(line, n "  ") == 1 { print line }' <<<"$info")
            [ -n "$shown" ] || fail "--info lists no '$name'"
            want="$name $range${unit:+ $unit} $default"
            [ "$(tr -s ' ' <<<"$shown")" = "$want" ] \
                || fail "the README says '$want', --info '$(tr -s ' ' <<<"$shown")'"
            count=$((count + 1))
        done
    done <<<"$rows"
    [ "$count" -eq "$("$render" -q --list | tail -n +2 | wc -l)" ] || fail "the README's table has $count controls"
    echo "README table of controls: $count controls as --info shows them"

    # The PipeWire configurations' comments give the shapes' range as the plug-in has it.
    shape=$(awk '$2 == "Mid" && $3 == "Bell" && $4 == "Shape" { print $5, $7 }' <<<"$info")
    for conf in "$source"/packaging/pipewire/*.conf; do
        low=$(sed -n 's/.*shapes from \([0-9.]*\) (broad) to \([0-9.]*\) (narrow).*/\1 \2/p' "$conf")
        [ -n "$low" ] || fail "${conf##*/} gives no range of the shapes"
        read -r a b <<<"$low"
        read -r c d <<<"$shape"
        awk -v a="$a" -v b="$b" -v c="$c" -v d="$d" 'BEGIN { exit !(a == c && b == d) }' \
            || fail "${conf##*/} says the shapes run $a to $b, the plug-in $c to $d"
        echo "${conf##*/}: shapes $a to $b, as the plug-in has them"
    done
fi

run_block renderer
grep -q '^orvane-render [0-9]' <(cd "$work/run" && "$render" --version) || fail "no version"
[ -s "$work/run/bright.png" ] && [ -s "$work/run/bright.fxp" ] || fail "no bright.png or bright.fxp"
run_block sample-rate

if [ "$mode" = tree ]; then
    (cd "$source" && readme_block "$readme" lilv-tree | localise | while read -r line; do
        bash -c "$line" >"$work/lilv.log" 2>&1 || fail "README block 'lilv-tree': '$line' failed: $(cat "$work/lilv.log")"
    done)
    grep -q "Bundle: *file://$HOME/lv2-orvane/orvane.lv2/\$" "$work/lilv.log" \
        && [ "$(realpath "$HOME/lv2-orvane/orvane.lv2")" = "$build/orvane.lv2" ] \
        || fail "lv2info does not show the build's bundle: $(grep Bundle "$work/lilv.log")"
    echo "README block 'lilv-tree': lv2info finds the build's bundle through ~/lv2-orvane"
    export LV2_PATH=$HOME/lv2-orvane
fi
run_block lv2-hosts
(cd "$work/run" && "$render" -q --set "Mid Bell Gain=3" --set "Mid Bell Freq=3500" -i song.wav -o vst.wav)
for out in song-gst.wav song-ffmpeg.wav; do
    "$render" --compare "$work/run/vst.wav" "$work/run/$out" --lag 16 --tolerance 0 >"$work/compare.log" \
        || fail "$out is not the renderer's output 16 frames late: $(cat "$work/compare.log")"
done
echo "GStreamer's and ffmpeg's outputs are the renderer's, bit for bit, 16 frames late"
echo PASS
