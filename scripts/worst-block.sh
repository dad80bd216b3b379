#!/usr/bin/env bash
# The worst block around each kind of event, on every door a host uses, counted in instructions
# under qemu-user on the audio thread alone (tools/worst_block/: a host of both editions and a
# TCG plug-in that counts per thread). For each door, ISA and block size: the steady block (the
# median of 2048 frames of fixed settings just before the event), the worst block of the 8192
# frames from the event on (the event itself counted with its block when it happens on the audio
# thread), and their ratio. Prints markdown tables.
#
#   scripts/worst-block.sh [-B BUILD] [-j JOBS] [-s SIZES] [-d DOORS] [ISA...]
#
#   -B BUILD  the folder holding native/, arm64/ and armhf/ builds (build), each with orvane.so
#             and orvane.lv2/; a missing one is built first with the matching preset
#   -j JOBS   qemu processes side by side (6)
#   -s SIZES  block sizes, comma-separated (32,64,128)
#   -d DOORS  doors, comma-separated (all; see the list below)
#   ISA       arm64, armhf, x86_64 (all three by default)
#
# Doors, with the thread the host makes the event on:
#   vst-automation          audio    setParameter of a band gain before a block
#   vst-program             control  effSetProgram, the audio thread waiting between two blocks
#   vst-chunk               control  effSetChunk of other settings, likewise
#   vst-activate            control  effMainsChanged 0 and 1
#   vst-new-rate            control  switched off, effSetSampleRate 48000, switched on
#   lv2-control             audio    a band gain's port moves before run()
#   lv2-restore-between-runs control restore() of other settings between two runs
#   lv2-restore-during-run  control  restore() on its own thread while run() goes on
#   lv2-activate            control  deactivate() and activate()
#   lv2-bypass              audio    enable to 0, and back to 1 half-way through the window
# and the hosts that give us no thread for the work (the README's exceptions):
#   vst-chunk-audio-thread  audio    effSetChunk on the audio thread, before a block
#   vst-never-switched-on   none     the first block of an instance never switched on
#   lv2-never-activated     none     the first run() of an instance never activated
#   lv2-late-connection     none     a control connected after activate() with another value
# A door with "@any-rate" after its name runs the any-rate edition (orvane-any-rate.so, the LV2
# binary's second descriptor): vst-new-rate@any-rate is its switch-on at a new rate, where it
# builds that rate's design. Takes about twenty seconds with six jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build jobs=6 sizes=32,64,128
all_doors=vst-automation,vst-program,vst-chunk,vst-activate,vst-new-rate,lv2-control
all_doors+=,lv2-restore-between-runs,lv2-restore-during-run,lv2-activate,lv2-bypass
all_doors+=,vst-new-rate@any-rate,vst-chunk@any-rate,lv2-restore-during-run@any-rate
all_doors+=,lv2-activate@any-rate
all_doors+=,vst-chunk-audio-thread,vst-never-switched-on,lv2-never-activated,lv2-late-connection
doors=$all_doors
usage() { sed -n '9,16p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while getopts "B:j:s:d:h" o; do
    case $o in
        B) build=$OPTARG ;; j) jobs=$OPTARG ;; s) sizes=$OPTARG ;; d) doors=$OPTARG ;;
        h) usage 0 ;; *) usage ;;
    esac
done
shift $((OPTIND - 1))
tool=worst-block
# shellcheck source=scripts/qemu-targets.sh
. "$root/scripts/qemu-targets.sh"
take_targets "$@"
IFS=, read -r -a door_list <<<"$doors"

need_builds "orvane.so orvane.lv2/orvane.so" orvane orvane_bundle "orvane_any_rate?"
need_sizes 2048 "${blocks[@]}"

tmp=$(mktemp -d -t worst-block.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
src=$root/tools/worst_block
# Debian's LV2 headers are target-independent; the cross compilers find them through a folder
# that holds nothing else of the build machine's.
mkdir -p "$tmp/include" && ln -s /usr/include/lv2 "$tmp/include/lv2"
gcc -shared -fPIC -O2 -Wall -o "$tmp/insn_blocks.so" "$src/insn_blocks.c"
compiler() {
    case $1 in arm64) echo aarch64-linux-gnu-g++ ;; armhf) echo arm-linux-gnueabihf-g++ ;; *) echo g++ ;; esac
}
for isa in "${isas[@]}"; do
    "$(compiler "$isa")" -std=c++17 -O2 -Wall -Wextra -I"$root" -isystem "$tmp/include" \
        -o "$tmp/host-$isa" "$src/events_host.cpp" -ldl -pthread
done
# getppid, the marker events_host brackets each block with.
marker() { case $1 in arm64) echo 173 ;; armhf) echo 64 ;; x86_64) echo 110 ;; esac; }
measure() {  # ISA BLOCK DOOR
    local isa=$1 b=$2 door=${3%@*} out=$tmp/$1-$2-$3 dir library=orvane.so index=0
    dir=$build/$(preset_of "$isa")
    if [ "$3" != "$door" ]; then library=orvane-${3#*@}.so index=1; fi
    # shellcheck disable=SC2046
    if ! $(emulator "$isa") -plugin "$tmp/insn_blocks.so,out=$out.marks,marker=$(marker "$isa")" \
        "$tmp/host-$isa" --door "$door" --block "$b" --vst "$dir/$library" \
        --lv2 "$dir/orvane.lv2/orvane.so" --ttl "$dir/orvane.lv2/orvane.ttl" --lv2-index "$index" \
        >"$out.layout" 2>"$out.err"; then
        echo "worst-block: $isa $b $door failed:" >&2
        cat "$out.err" >&2
    fi
}
for isa in "${isas[@]}"; do
    for b in "${blocks[@]}"; do
        for door in "${door_list[@]}"; do throttled measure "$isa" "$b" "$door"; done
    done
done
wait

# One line per run: steady (median of the steady blocks) and worst (of the window).
summary() {  # ISA BLOCK DOOR
    local out=$tmp/$1-$2-$3
    [ -s "$out.marks" ] || { echo "- -"; return; }
    read -r _ steady window <"$out.layout"
    awk -v steady="$steady" -v window="$window" '
        { m[NR - 1] = $1 }
        END {
            if (NR < 2 * (steady + window)) { print "- -"; exit }
            for (i = 0; i < steady; ++i) s[i] = m[2 * i + 1] - m[2 * i]
            for (i = 1; i < steady; ++i) { v = s[i]; for (j = i - 1; j >= 0 && s[j] > v; --j) s[j + 1] = s[j]; s[j + 1] = v }
            worst = 0
            for (i = steady; i < steady + window; ++i) { d = m[2 * i + 1] - m[2 * i]; if (d > worst) worst = d }
            print s[int(steady / 2)], worst
        }' "$out.marks"
}

echo "worst block around each event, instructions on the audio thread, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo
header="| door |"
rule="|---|"
for isa in "${isas[@]}"; do
    for b in "${blocks[@]}"; do header+=" $(isa_name "$isa") $b |"; rule+="---:|"; done
done
# The cells of one run: its steady block, or its worst block with the ratio between the two.
steady_cell() { echo "$1"; }
worst_cell() {
    if [ "$1" = - ]; then echo -; return; fi
    echo "$2 ($(awk -v w="$2" -v s="$1" 'BEGIN { printf "%.1fx", w / s }'))"
}
table() {  # TITLE CELL: one row per door, one column per ISA and block size
    local door line isa b steady worst
    echo "$1"
    echo
    echo "$header"
    echo "$rule"
    for door in "${door_list[@]}"; do
        line="| $door |"
        for isa in "${isas[@]}"; do
            for b in "${blocks[@]}"; do
                read -r steady worst <<<"$(summary "$isa" "$b" "$door")"
                line+=" $("$2" "$steady" "$worst") |"
            done
        done
        echo "$line"
    done
}
table "Steady block (instructions):" steady_cell
echo
table "Worst block from the event on, and its ratio to the steady block:" worst_cell
