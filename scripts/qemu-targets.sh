# Sourced by the scripts that count instructions of the plug-in's builds under qemu-user
# (block-cost.sh, worst-block.sh): the ISAs they take, the preset and emulator of each, builds
# made where missing, and a limit on the qemu processes running side by side. Each caller sets
# `tool` (its name, for messages), `root`, `build`, `sizes` and `jobs` first.

# take_targets ISA...: the ISAs to count (`isas`, all three when none is named), the build folder
# made absolute, and the block sizes as a list (`blocks`).
take_targets() {
    isas=("$@")
    [ ${#isas[@]} -gt 0 ] || isas=(arm64 armhf x86_64)
    build=$(mkdir -p "$build" && cd "$build" && pwd)
    IFS=, read -r -a blocks <<<"$sizes"
}

# The preset that builds an ISA, and the name the tables give it.
preset_of() { case $1 in x86_64) echo native ;; *) echo "$1" ;; esac; }
isa_name() { [ "$1" = arm64 ] && echo aarch64 || echo "$1"; }

# The cross toolchains' own sysroots: the plug-in needs nothing else.
emulator() {
    case $1 in
        arm64) echo qemu-aarch64 -cpu cortex-a72 -L /usr/aarch64-linux-gnu ;;
        armhf) echo qemu-arm -cpu cortex-a15 -L /usr/arm-linux-gnueabihf ;;
        x86_64) echo qemu-x86_64 -cpu Haswell-v4 ;;
    esac
}

# need_builds "FILE..." TARGET...: for every ISA in `isas`, refuses one that is not ours, and
# builds TARGETs with the ISA's preset when one of the FILEs (relative to its build folder) is
# missing. A target named with a trailing '?' may fail to build.
need_builds() {
    local files=$1 isa p f missing target
    shift
    for isa in "${isas[@]}"; do
        case $isa in arm64|armhf|x86_64) ;; *) echo "$tool: unknown ISA '$isa'" >&2; exit 2 ;; esac
        p=$(preset_of "$isa") missing=0
        for f in $files; do [ -f "$build/$p/$f" ] || missing=1; done
        [ $missing -eq 1 ] || continue
        echo "$tool: building $p" >&2
        "$root/scripts/need-cmake.sh"
        (cd "$root" && cmake -S . -B "$build/$p" --preset "$p" >/dev/null)
        for target in "$@"; do
            if [ "${target%\?}" != "$target" ]; then
                cmake --build "$build/$p" --target "${target%\?}" >/dev/null 2>&1 || true
            else
                cmake --build "$build/$p" --target "$target" >/dev/null
            fi
        done
    done
}

# need_sizes PERIOD SIZE...: every block size divides the period the runs are laid out in.
need_sizes() {
    local period=$1 b
    shift
    for b in "$@"; do
        (( b > 0 && period % b == 0 )) || { echo "$tool: a size must divide $period" >&2; exit 2; }
    done
}

# throttled COMMAND...: runs COMMAND in the background, waiting first while `jobs` run already.
running=0
throttled() {
    "$@" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
}
