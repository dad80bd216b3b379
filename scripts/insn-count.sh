#!/usr/bin/env bash
# Instructions per stereo frame of both editions' VST libraries (orvane.so, orvane-any-rate.so)
# on aarch64, armhf and x86_64, counted under qemu-user with the arm-insn tools (see
# DEVELOPERS.md), and of two peers (LSP's parametric equalizer with five bells, ZamEQ2) where
# their Debian builds are available. Prints one markdown table.
#
#   scripts/insn-count.sh [-b BLOCK] [-r RATE] [-e EDITION] [-B BUILD] [-t TOOLS] [-j JOBS] [-p] [ISA...]
#
#   -b BLOCK  frames per processReplacing call (128)
#   -r RATE   the sample rate the host announces (44100)
#   -e EDITION  orvane or orvane-any-rate: that library alone (both by default)
#   -B BUILD  the folder holding native/, arm64/ and armhf/ builds (build); a missing library
#             is built first with the matching preset
#   -t TOOLS  the arm-insn folder ($ARM_INSN_DIR, else ../shared/tools/arm-insn beside the
#             repository)
#   -j JOBS   measurements run side by side, two qemu processes each (3)
#   -p        skip the peers
#   ISA       arm64, armhf, x86_64 (all three by default)
#
# Rows: "steady" plays fixed settings; "designing" toggles Mid Bell Gain between -3 and +3 dB
# every 1024 frames, so a paced design and its cross-fade always run; "asleep" is silence after
# 30 s of zeros; "one whole design" is a reset with its design run at once, the difference of
# 30 and 10 switch-on cycles over 20; "switch-on at a new rate" the same for the any-rate
# library with every switch-on at another rate near RATE (three in turn: the tables of the third
# are built again each time), its tables' cost on top of the design. The peers run on the same
# ISA from the sysroots that
# mksysroot.sh makes (x86_64: the installed packages); a peer that is not there shows "-".
# The arm-insn hosts announce 44100 Hz; for another RATE the script runs a copy of the tools
# that announces RATE instead, built beside the others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
block=128 rate=44100 build=$root/build jobs=3 peers=1 editions=(orvane orvane-any-rate)
tools=${ARM_INSN_DIR:-$root/../shared/tools/arm-insn}
usage() { sed -n '6,19p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while getopts "b:r:e:B:t:j:ph" o; do
    case $o in
        b) block=$OPTARG ;; r) rate=$OPTARG ;; e) editions=("$OPTARG") ;; B) build=$OPTARG ;;
        t) tools=$OPTARG ;; j) jobs=$OPTARG ;; p) peers=0 ;; h) usage 0 ;; *) usage ;;
    esac
done
[[ $rate =~ ^[0-9]+$ ]] || { echo "insn-count: the rate is a whole number of Hz" >&2; exit 2; }
for e in "${editions[@]}"; do
    case $e in orvane|orvane-any-rate) ;; *) echo "insn-count: unknown edition '$e'" >&2; exit 2 ;; esac
done
shift $((OPTIND - 1))
isas=("$@")
[ ${#isas[@]} -gt 0 ] || isas=(arm64 armhf x86_64)
[ -x "$tools/armcount.sh" ] || { echo "insn-count: no arm-insn tools at $tools (-t)" >&2; exit 2; }
tools=$(cd "$tools" && pwd)
build=$(mkdir -p "$build" && cd "$build" && pwd)
sysroots=${QI_SYSROOTS:-${TMPDIR:-/tmp}/qemu-insn}

preset_of() { case $1 in x86_64) echo native ;; *) echo "$1" ;; esac; }
for isa in "${isas[@]}"; do
    case $isa in arm64|armhf|x86_64) ;; *) echo "insn-count: unknown ISA '$isa'" >&2; exit 2 ;; esac
    p=$(preset_of "$isa")
    for e in "${editions[@]}"; do
        if [ ! -f "$build/$p/$e.so" ]; then
            echo "insn-count: building $e for $p" >&2
            "$root/scripts/need-cmake.sh"
            (cd "$root" && cmake -S . -B "$build/$p" --preset "$p" >/dev/null &&
                cmake --build "$build/$p" --target "${e//-/_}" >/dev/null)
        fi
    done
done

# The settings of every row; "designing" toggles the mid bell in place of its fixed value.
ours=(--str "Low Bell Gain=4" --str "Mid Bell Gain=-3" --str "High Bell Gain=2"
      --str "Low Shelf Gain=-5" --str "High Shelf Gain=3")
ours_designing=(--str "Low Bell Gain=4" --alt "Mid Bell Gain=-3,3,1024" --str "High Bell Gain=2"
                --str "Low Shelf Gain=-5" --str "High Shelf Gain=3")
lsp=(--setd ft_0=Bell --setd f_0=100 --setd g_0=4 --setd q_0=1
     --setd ft_1=Bell --setd f_1=300 --setd g_1=-3 --setd q_1=1
     --setd ft_2=Bell --setd f_2=1000 --setd g_2=2 --setd q_2=1
     --setd ft_3=Bell --setd f_3=3000 --setd g_3=-5 --setd q_3=1
     --setd ft_4=Bell --setd f_4=10000 --setd g_4=3 --setd q_4=1)
zam=(--setd "Boost/Cut 1=4" --setd "Boost/Cut 2=-3" --setd "Boost/Cut L=-5"
     --setd "Boost/Cut H=3")
lsp_path=/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so
zam_path=/usr/lib/vst/ZamEQ2-vst.so
# 30 s of zeros, rounded up to whole blocks, before the counted frames.
asleep_warmup=$(( (30 * rate + block - 1) / block * block ))

tmp=$(mktemp -d -t insn-count.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
ARM_INSN_BUILD=${ARM_INSN_BUILD:-$build/arm-insn}
mkdir -p "$ARM_INSN_BUILD"
export ARM_INSN_BUILD=$(cd "$ARM_INSN_BUILD" && pwd)
if [ "$rate" != 44100 ]; then
    # The tools again, announcing RATE (their sources may be read-only: a copy).
    copy=$ARM_INSN_BUILD/tools-$rate
    rm -rf "$copy" && mkdir -p "$copy" && cp -r "$tools"/. "$copy"/
    sed -i "s/kRate = 44100.0;/kRate = $rate.0;/" "$copy/insnhost.cpp"
    sed -i "s/44100.0f/$rate.0f/" "$copy/resets.cpp"
    grep -q "kRate = $rate.0;" "$copy/insnhost.cpp" && grep -q "$rate.0f" "$copy/resets.cpp" \
        || { echo "insn-count: the arm-insn hosts do not announce their rate as expected" >&2; exit 2; }
    tools=$copy
    export ARM_INSN_BUILD=$ARM_INSN_BUILD/rate-$rate
    mkdir -p "$ARM_INSN_BUILD"
fi
# A copy of the switch-on counter that announces another rate before each switch-on.
step=1
[ $((rate + 2)) -le 192000 ] || step=-1
newrate=$ARM_INSN_BUILD/tools-new-rate
rm -rf "$newrate" && mkdir -p "$newrate/bin" && cp -r "$tools"/. "$newrate"/
sed -i "s|^\( *\)e->dispatcher(e, 12, 0, 1, nullptr, 0);|\1e->dispatcher(e, 10, 0, 0, nullptr, $rate.0f + (i % 3) * ($step.0f)); e->dispatcher(e, 12, 0, 1, nullptr, 0);|" \
    "$newrate/resets.cpp"
grep -q "$rate.0f + (i % 3)" "$newrate/resets.cpp" \
    || { echo "insn-count: the switch-on counter does not switch on as expected" >&2; exit 2; }
# The tools first, once, so that parallel measurements do not build them side by side.
make -s -C "$tools" BIN="$ARM_INSN_BUILD" "$ARM_INSN_BUILD/insn_count.so" \
    $(for isa in "${isas[@]}"; do echo "$ARM_INSN_BUILD/insnhost-$isa"; done) >&2

# A cross plug-in runs on the toolchain's own sysroot unless the peers' one exists.
sysroot_args() {
    case $1 in
        x86_64) ;;
        arm64) [ -d "$sysroots/sysroot-arm64" ] || echo "-s /usr/aarch64-linux-gnu" ;;
        armhf) [ -d "$sysroots/sysroot-armhf" ] || echo "-s /usr/arm-linux-gnueabihf" ;;
    esac
}
peer_exists() {  # ISA PATH
    if [ "$1" = x86_64 ]; then [ -f "$2" ]; else [ -e "$sysroots/sysroot-$1$2" ]; fi
}

# The job list: one shell-quoted "NAME ISA KIND ARGS..." per measurement, run JOBS at a time.
queue=()
add() { queue+=("$*"); }
for isa in "${isas[@]}"; do
  for e in "${editions[@]}"; do
    so=$build/$(preset_of "$isa")/$e.so
    add "steady:$e-$isa" "$isa" frame "$(sysroot_args "$isa")" -b "$block" "$isa" "$so" \
        "$(printf '%q ' "${ours[@]}")"
    add "designing:$e-$isa" "$isa" frame "$(sysroot_args "$isa")" -b "$block" "$isa" "$so" \
        "$(printf '%q ' "${ours_designing[@]}")"
    add "asleep:$e-$isa" "$isa" frame "$(sysroot_args "$isa")" -b "$block" -w "$asleep_warmup" \
        "$isa" "$so" --zero-from 0 "$(printf '%q ' "${ours[@]}")"
    add "design:$e-$isa" "$isa" design "$so"
    [ "$e" = orvane-any-rate ] && add "newrate:$e-$isa" "$isa" newrate "$so"
  done
    if [ $peers = 1 ]; then
        peer_exists "$isa" "$lsp_path" &&
            add "lsp-$isa" "$isa" frame -b "$block" "$isa" "$lsp_path" "$(printf '%q ' "${lsp[@]}")"
        peer_exists "$isa" "$zam_path" &&
            add "zam-$isa" "$isa" frame -b "$block" "$isa" "$zam_path" "$(printf '%q ' "${zam[@]}")"
    fi
done

measure() {  # NAME ISA KIND ARGS...
    local name=$1 isa=$2 kind=$3
    shift 3
    if [ "$kind" = design ]; then
        "$tools/designcount.sh" "$isa" "$1" >"$tmp/$name.out" 2>"$tmp/$name.err"
    elif [ "$kind" = newrate ]; then
        ARM_INSN_BUILD=$newrate/bin "$newrate/designcount.sh" "$isa" "$1" >"$tmp/$name.out" \
            2>"$tmp/$name.err"
    else
        "$tools/armcount.sh" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
    fi || { echo "insn-count: $name failed:" >&2; cat "$tmp/$name.out" "$tmp/$name.err" >&2; }
}
running=0
for item in "${queue[@]}"; do
    eval "measure $item" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

value() {  # NAME: the last figure of a measurement, empty if it failed
    [ -f "$tmp/$1.out" ] || return 0
    grep -q '^FAIL' "$tmp/$1.out" && { echo "insn-count: $1: a setting did not take" >&2; return 0; }
    awk '$1 == "insn_per_frame" || $1 == "insn_per_design" { v = $2 } END { if (v != "") print v }' \
        "$tmp/$1.out"
}
cell() {  # ROW ISA
    local v s
    v=$(value "$1-$2")
    [ -n "$v" ] || { echo "-"; return; }
    case ${1%%:*} in
        steady|lsp|zam) printf '%.0f' "$v" ;;
        asleep) printf '%.1f' "$v" ;;
        design|newrate) awk -v v="$v" 'BEGIN { printf "%.2f M", v / 1e6 }' ;;
        designing)
            s=$(value "steady:${1#*:}-$2")
            if [ -n "$s" ]; then awk -v v="$v" -v s="$s" 'BEGIN { printf "%.0f (%+.0f)", v, v - s }'
            else printf '%.0f' "$v"; fi ;;
    esac
}

rows=()
for e in "${editions[@]}"; do
    rows+=(steady:$e designing:$e asleep:$e design:$e)
    [ "$e" = orvane-any-rate ] && rows+=(newrate:$e)
done
[ $peers = 1 ] && rows+=(lsp zam)
label() {
    local what
    case ${1%%:*} in
        steady) what="steady" ;; designing) what="designing" ;; asleep) what="asleep" ;;
        design) what="one whole design" ;; newrate) what="switch-on at a new rate" ;;
        lsp) echo "LSP, five bells"; return ;;
        zam) echo "ZamEQ2, four bands"; return ;;
    esac
    echo "$what, ${1#*:}.so"
}
echo "block $block, $rate Hz, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo
printf '| instructions per stereo frame |'
for isa in "${isas[@]}"; do printf ' %s |' "$([ "$isa" = arm64 ] && echo aarch64 || echo "$isa")"; done
printf '\n|---|'
for _ in "${isas[@]}"; do printf -- '---:|'; done
echo
for row in "${rows[@]}"; do
    printf '| %s |' "$(label "$row")"
    for isa in "${isas[@]}"; do printf ' %s |' "$(cell "$row" "$isa")"; done
    echo
done
