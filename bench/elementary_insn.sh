#!/usr/bin/env bash
# Instructions per call of numeric/'s elementary functions on x86_64, aarch64 and armhf, counted
# exactly under qemu-user with the arm-insn tools' counter (DEVELOPERS.md), per class of
# arguments, beside the C library's functions on the same target. Prints one markdown table.
#
#   bench/elementary_insn.sh [-t TOOLS] [-r REPEATS] [ISA...]
#
#   -t TOOLS    the arm-insn folder ($ARM_INSN_DIR, else ../shared/tools/arm-insn beside the
#               repository)
#   -r REPEATS  passes over each class's 8 arguments in the shorter run (2000)
#   ISA         x86_64, arm64, armhf (all three by default)
#
# bench/elementary_insn.cpp is built here with each target's compiler and the plug-in's flags
# (-O3 -ffp-contract=off). A call's count is (I(2R) - I(R)) / (8 R) less the same for an empty
# call through the same pointer: the function's own instructions, its call and return included.
# The C library's column runs on the toolchain's sysroot (Debian 12's glibc), x86_64 on the
# host's, with qemu's default processors (cortex-a72, cortex-a15, Haswell-v4: glibc's FMA
# variants on x86_64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=${ARM_INSN_DIR:-$root/../shared/tools/arm-insn}
repeats=2000
usage() { sed -n '5,11p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while getopts "t:r:h" o; do
    case $o in t) tools=$OPTARG ;; r) repeats=$OPTARG ;; h) usage 0 ;; *) usage ;; esac
done
shift $((OPTIND - 1))
isas=("$@")
[ ${#isas[@]} -gt 0 ] || isas=(x86_64 arm64 armhf)
[ -f "$tools/insn_count.c" ] || { echo "elementary_insn: no arm-insn tools at $tools (-t)" >&2; exit 2; }
tools=$(cd "$tools" && pwd)

work=$(mktemp -d -t elementary-insn.XXXXXX)
trap 'rm -rf "$work"' EXIT
make -s -C "$tools" BIN="$work" "$work/insn_count.so" >&2

for isa in "${isas[@]}"; do
    case $isa in
        x86_64) cxx=g++ ;;
        arm64) cxx=aarch64-linux-gnu-g++ ;;
        armhf) cxx=arm-linux-gnueabihf-g++ ;;
        *) echo "elementary_insn: unknown ISA '$isa'" >&2; exit 2 ;;
    esac
    "$cxx" -std=c++17 -O3 -ffp-contract=off -Wall -Wextra -Werror -I"$root" -o "$work/prog-$isa" \
        "$root/bench/elementary_insn.cpp" "$root"/numeric/*.cpp &
done
wait

run() {  # run ISA FUNCTION CLASS REPEATS [libm] -> instruction count
    local isa=$1 out
    out=$(mktemp -p "$work")
    case $isa in
        x86_64) qemu-x86_64 -cpu Haswell-v4 -plugin "$work/insn_count.so,out=$out" "$work/prog-$isa" "${@:2}" ;;
        arm64) qemu-aarch64 -L /usr/aarch64-linux-gnu -cpu cortex-a72 \
                   -plugin "$work/insn_count.so,out=$out" "$work/prog-$isa" "${@:2}" ;;
        armhf) qemu-arm -L /usr/arm-linux-gnueabihf -cpu cortex-a15 \
                   -plugin "$work/insn_count.so,out=$out" "$work/prog-$isa" "${@:2}" ;;
    esac >/dev/null 2>&1
    awk '{print $2}' "$out"
}

per_call() {  # per_call ISA FUNCTION CLASS [libm] -> instructions per call, the empty call's out
    local r1 r2 i1 i2 n1 n2
    r1=$(printf %09d "$repeats") r2=$(printf %09d $((2 * repeats)))
    i1=$(run "$1" "$2" "$3" "$r1" ${4:+"$4"})
    i2=$(run "$1" "$2" "$3" "$r2" ${4:+"$4"})
    n1=$(run "$1" "$2" none "$r1")
    n2=$(run "$1" "$2" none "$r2")
    awk -v a="$i1" -v b="$i2" -v c="$n1" -v d="$n2" -v r="$repeats" \
        'BEGIN { printf "%.1f", ((b - a) - (d - c)) / (8 * r) }'
}

classes=(
    "exp typical" "exp product" "exp subnormal" "exp overflow-edge"
    "log typical" "log near-1" "log subnormal" "log10 typical" "log10 near-1"
    "pow typical" "pow product" "pow negative-x" "pow subnormal"
    "sin small" "sin product" "sin medium" "sin huge" "cos product" "cos huge"
    "sincos product" "sincos huge"
    "atan2 typical" "atan2 small-angle" "atan2 tiny-ratio" "atan2 huge-scale"
    "logf typical" "logf subnormal" "powf product" "powf typical"
)

# One column pair per ISA, measured side by side.
for isa in "${isas[@]}"; do
    for c in "${classes[@]}"; do
        read -r f cls <<<"$c"
        echo "$(per_call "$isa" "$f" "$cls") | $(per_call "$isa" "$f" "$cls" libm) |"
    done >"$work/column-$isa" &
done
wait

header="| function | arguments |"
rule="|---|---|"
for isa in "${isas[@]}"; do
    header+=" $isa ours | $isa libm |"
    rule+="---:|---:|"
done
echo "$header"
echo "$rule"
for i in "${!classes[@]}"; do
    read -r f cls <<<"${classes[$i]}"
    line="| $f | $cls |"
    for isa in "${isas[@]}"; do
        line+=" $(sed -n "$((i + 1))p" "$work/column-$isa")"
    done
    echo "$line"
done
