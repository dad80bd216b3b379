#!/usr/bin/env bash
# scripts/demo.sh run as a user runs it, from a folder of their own with a relative OUTPUT_DIR:
#   demo_output.sh SOURCE_DIR BUILD_DIR WORK_DIR
# The demo writes its files into that folder, not into the repository; every NAME.wav (and
# input.wav) is a 16-bit PCM WAV, which any player and sound card takes; its closing hint names
# a player that is installed, with a file it wrote.
set -euo pipefail
source=$(realpath "$1")
build=$(realpath "$2")
work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"
ORVANE_BUILD_DIR=$build "$source/scripts/demo.sh" mine >demo.log 2>&1 \
    || { tail -n 20 demo.log >&2; fail "the demo failed"; }
[ -d "$work/mine" ] || fail "the demo wrote no $work/mine"
grep -q "^Demo written to $work/mine:" demo.log || fail "the demo does not say it wrote $work/mine"
# The WAV header of a plain 16-bit PCM file: format 1 at byte 20, 16 bits at byte 34.
for f in input flat presence-lift mud-cut air-shelf warm-low-end; do
    [ -f "mine/$f.wav" ] || fail "no mine/$f.wav"
    [ "$(od -An -tu2 -j20 -N2 "mine/$f.wav" | tr -d ' ')" = 1 ] || fail "$f.wav is not PCM"
    [ "$(od -An -tu2 -j34 -N2 "mine/$f.wav" | tr -d ' ')" = 16 ] || fail "$f.wav is not 16-bit"
    for also in fxp png csv; do [ "$f" = input ] || [ -f "mine/$f.$also" ] || fail "no mine/$f.$also"; done
done
hint=$(sed -n 's/^Listen with: //p' demo.log)
[ -n "$hint" ] || fail "no closing hint"
player=${hint%% *}
file=${hint##* }
case $hint in
*"a player of your own"*) echo "no player installed; the hint says what to install: $hint" ;;
*)
    command -v "$player" >/dev/null || fail "the hint names $player, which is not installed"
    [ "$file" = "$work/mine/presence-lift.wav" ] || fail "the hint plays $file, not a file the demo wrote"
    echo "the hint names $player, installed, with $file"
    ;;
esac
echo PASS
