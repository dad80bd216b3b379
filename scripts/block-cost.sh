#!/usr/bin/env bash
# Instructions of every single block of orvane.so while it designs, counted under qemu-user with
# the arm-insn tools (see DEVELOPERS.md): the work of the worst block, beside the median and the
# mean, for each ISA and block size. Prints one markdown table.
#
#   scripts/block-cost.sh [-B BUILD] [-t TOOLS] [-j JOBS] [-s SIZES] [ISA...]
#
#   -B BUILD  the folder holding native/, arm64/ and armhf/ builds (build); a missing orvane.so
#             is built first with the matching preset
#   -t TOOLS  the arm-insn folder ($ARM_INSN_DIR, else ../shared/tools/arm-insn beside the
#             repository)
#   -j JOBS   qemu processes side by side (6)
#   -s SIZES  block sizes, comma-separated (32,128,512)
#   ISA       arm64, armhf, x86_64 (all three by default)
#
# The load is insn-count.sh's "designing": the mid bell toggled between -3 and +3 dB every 1024
# frames, so that a paced design and its cross-fade always run. After a warm-up of 45056 frames
# (a whole number of 2048-frame periods, one design each way) the host runs k blocks, for every
# k over one period: the difference of the counts for k and k + 1 blocks is block k's own work,
# host and all (the host's share is under one instruction a frame). Takes about a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build jobs=6 sizes=32,128,512
tools=${ARM_INSN_DIR:-$root/../shared/tools/arm-insn}
usage() { sed -n '6,14p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while getopts "B:t:j:s:h" o; do
    case $o in
        B) build=$OPTARG ;; t) tools=$OPTARG ;; j) jobs=$OPTARG ;; s) sizes=$OPTARG ;;
        h) usage 0 ;; *) usage ;;
    esac
done
shift $((OPTIND - 1))
tool=block-cost
# shellcheck source=scripts/qemu-targets.sh
. "$root/scripts/qemu-targets.sh"
take_targets "$@"
[ -x "$tools/armcount.sh" ] || { echo "block-cost: no arm-insn tools at $tools (-t)" >&2; exit 2; }
tools=$(cd "$tools" && pwd)
period=2048 warmup=45056

need_builds orvane.so orvane
need_sizes $period "${blocks[@]}"

tmp=$(mktemp -d -t block-cost.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
bin=${ARM_INSN_BUILD:-$build/arm-insn}
mkdir -p "$bin"
bin=$(cd "$bin" && pwd)
make -s -C "$tools" BIN="$bin" "$bin/insn_count.so" \
    $(for isa in "${isas[@]}"; do echo "$bin/insnhost-$isa"; done) >&2

count() {  # ISA BLOCK K: the instructions of a run of K blocks after the warm-up
    local isa=$1 b=$2 k=$3 out=$tmp/$1-$2-$3
    # shellcheck disable=SC2046
    $(emulator "$isa") -plugin "$bin/insn_count.so,out=$out" "$bin/insnhost-$isa" \
        --plugin "$build/$(preset_of "$isa")/orvane.so" --block "$b" --warmup "$warmup" \
        --frames $((k * b)) --str "Low Bell Gain=4" --alt "Mid Bell Gain=-3,3,1024" \
        --str "High Bell Gain=2" --str "Low Shelf Gain=-5" --str "High Shelf Gain=3" \
        >/dev/null 2>"$out.err" || { echo "block-cost: $isa $b $k failed:" >&2; cat "$out.err" >&2; }
}
for isa in "${isas[@]}"; do
    for b in "${blocks[@]}"; do
        for k in $(seq 0 $((period / b))); do throttled count "$isa" "$b" "$k"; done
    done
done
wait

echo "block cost while designing, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo
echo "| ISA | block | worst block | median block | mean block | worst per frame | mean per frame |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for isa in "${isas[@]}"; do
    for b in "${blocks[@]}"; do
        for k in $(seq 0 $((period / b))); do
            awk '$1 == "guest_instructions" { print $2 }' "$tmp/$isa-$b-$k"
        done | awk -v isa="$(isa_name "$isa")" -v b="$b" '
            NR > 1 { d[NR - 1] = $1 - prev; sum += $1 - prev } { prev = $1 }
            END {
                n = NR - 1
                for (i = 1; i <= n; ++i) s[i] = d[i]
                for (i = 2; i <= n; ++i) { v = s[i]; for (j = i - 1; j >= 1 && s[j] > v; --j) s[j + 1] = s[j]; s[j + 1] = v }
                printf "| %s | %d | %d | %d | %.0f | %.0f | %.0f |\n", isa, b, s[n], s[int((n + 1) / 2)], sum / n, s[n] / b, sum / n / b
            }'
    done
done
