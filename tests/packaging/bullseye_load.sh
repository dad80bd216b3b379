#!/usr/bin/env bash
# The packaged plug-ins of one target loaded on Debian 11's C library (glibc 2.31), the oldest
# the packages promise, in bullseye's own LV2 tools and in a small VST host of ours built
# against bullseye's libc:
#   bullseye_load.sh ARCH PACKAGE_DIR VST_PLUGIN.so RENDERER MINI_HOST.c WORK_DIR
# ARCH is amd64, arm64 or armhf; PACKAGE_DIR holds that target's orvane-lv2 and orvane-vst
# packages; VST_PLUGIN.so and RENDERER are the x86_64 build's, which set up the settings.
# 1. The reference: the packaged orvane.so rendered by the small host built on Debian 12 (this
#    machine's libc, or the cross toolchain's for ARM, under qemu). On x86_64 it must equal
#    orvane-render's output too.
# 2. The same host built against bullseye's headers, crt files and libc, run on bullseye's loader
#    and libraries (x86_64: the sysroot's loader with --library-path; ARM: qemu -L SYSROOT),
#    renders bit-identical output.
#    The any-rate edition's library, on bullseye, renders the same at 44.1 kHz.
# 3. bullseye's lv2info lists the bundle's two plug-ins and bullseye's lv2apply renders it with
#    the same settings by control symbol, with no features and no preload: the reference,
#    delayed by the 16 frames of latency lv2apply leaves in.
# Prints one line per load: target, format, host, equal bits. Exit 0 pass, 1 fail, 77 skip (the
# archive cannot be reached and no sysroot is cached).
set -euo pipefail

arch=$1
packages=$(realpath "$2")
vst_x86=$(realpath "$3")
render=$(realpath "$4")
host_source=$(realpath "$5")
work=$6
here=$(dirname "$(realpath "$0")")
uri=urn:quillmere:orvane

fail() { echo "FAIL: $*" >&2; exit 1; }
row() { printf '%-8s %-4s %-44s %s\n' "$arch" "$1" "$2" "$3"; }

case $arch in
amd64) triple=x86_64-linux-gnu cc=gcc qemu="" loader=lib64/ld-linux-x86-64.so.2 ;;
arm64) triple=aarch64-linux-gnu cc=aarch64-linux-gnu-gcc qemu=qemu-aarch64 loader=lib/ld-linux-aarch64.so.1 ;;
armhf) triple=arm-linux-gnueabihf cc=arm-linux-gnueabihf-gcc qemu=qemu-arm loader=lib/ld-linux-armhf.so.3 ;;
*) echo "usage: $0 amd64|arm64|armhf PACKAGE_DIR VST_PLUGIN.so RENDERER MINI_HOST.c WORK_DIR" >&2; exit 2 ;;
esac
command -v "$cc" >/dev/null || fail "$cc is missing (scripts/install-deps.sh test)"
[ -z "$qemu" ] || command -v "$qemu" >/dev/null || fail "$qemu is missing (scripts/install-deps.sh test)"

rc=0
sysroot=$("$here/bullseye_sysroot.sh" "$arch") || rc=$?
[ "$rc" -eq 0 ] || exit "$rc"
echo "bullseye $arch sysroot: $sysroot ($(grep -c . "$sysroot/.packages") packages," \
     "libc6 $(sed -n 's/^libc6=//p' "$sysroot/.packages"), lilv-utils $(sed -n 's/^lilv-utils=//p' "$sysroot/.packages"))"

# Under qemu-arm, 32-bit readdir on some host file systems fails (EOVERFLOW) and lilv then sees
# no bundle: the files the guest reads live on a tmpfs for every target alike.
rm -rf "$work"
mkdir -p "$work"
scratch=$(mktemp -d /dev/shm/orvane-bullseye-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
for p in orvane-lv2 orvane-vst; do
    deb=$(ls "$packages/${p}_"*"_$arch.deb" 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "no $p package for $arch in $packages"
    dpkg-deb -x "$deb" pkg
done
mkdir lv2
ln -s "$scratch/pkg/usr/lib/lv2/orvane.lv2" lv2/orvane.lv2
vst=$scratch/pkg/usr/lib/vst/orvane.so

# Runs a program of this target on Debian 12 (bookworm) or on the bullseye sysroot.
on_bookworm() {
    if [ -n "$qemu" ]; then "$qemu" -L "/usr/$triple" "$@"; else "$@"; fi
}
on_bullseye() {
    if [ -n "$qemu" ]; then
        "$qemu" -L "$sysroot" "$@"
    else
        "$sysroot/$loader" --library-path "$sysroot/lib/$triple:$sysroot/usr/lib/$triple" "$@"
    fi
}

# The host on Debian 12, and the same source against bullseye's C library alone: its headers,
# its start files and libraries, the compiler's own crtbegin/crtend and libgcc.
"$cc" -std=c99 -O2 -o host-bookworm "$host_source" -ldl || fail "the host does not build on Debian 12"
lib=$sysroot/lib/$triple usr=$sysroot/usr/lib/$triple
"$cc" -std=c99 -O2 -no-pie -nostdinc -isystem "$("$cc" -print-file-name=include)" \
    -isystem "$sysroot/usr/include/$triple" -isystem "$sysroot/usr/include" -nostdlib \
    -Wl,--dynamic-linker=/$loader -o host-bullseye \
    "$usr/crt1.o" "$usr/crti.o" "$("$cc" -print-file-name=crtbegin.o)" "$host_source" \
    "$lib/libc.so.6" "$usr/libc_nonshared.a" "$lib/libdl.so.2" "$sysroot/$loader" \
    "$("$cc" -print-libgcc-file-name)" "$("$cc" -print-file-name=crtend.o)" "$usr/crtn.o" \
    || fail "the host does not build against bullseye's libc"

# shellcheck source=../../tools/lv2/settings.sh
. "$(dirname "$(realpath "$0")")/../../tools/lv2/settings.sh"
split_settings -c "${lv2_test_settings[@]}"
"$render" -q --generate input.wav --seconds 2
"$render" "$vst_x86" -q "${texts[@]}" --save-chunk settings.chunk

equal() {  # equal A B [LAG]: bit for bit, the second lagging the first by LAG frames
    "$render" --compare "$1" "$2" --tolerance 0 --lag "${3:-0}" >compare.log 2>&1
}

on_bookworm ./host-bookworm render "$vst" settings.chunk input.wav reference.wav >/dev/null \
    || fail "the packaged VST plug-in does not render on Debian 12"
if [ "$arch" = amd64 ]; then
    "$render" "$vst" -q "${texts[@]}" -i input.wav -o renderer.wav
    equal renderer.wav reference.wav || fail "the small host and orvane-render differ: $(cat compare.log)"
fi

out=$(on_bullseye ./host-bullseye render "$vst" settings.chunk input.wav vst.wav) \
    || fail "the VST plug-in does not render on bullseye: $out"
[ "$out" = "libc 2.31" ] || fail "the bullseye host ran on '$out', not on glibc 2.31"
equal reference.wav vst.wav || fail "VST on bullseye differs from Debian 12: $(cat compare.log)"
row VST "our host, built against bullseye's libc 2.31" "yes"
# The any-rate edition's library: at 44.1 kHz the default edition's sound, from the same chunk.
on_bullseye ./host-bullseye render "$scratch/pkg/usr/lib/vst/orvane-any-rate.so" settings.chunk \
    input.wav any-rate.wav >/dev/null || fail "the any-rate VST plug-in does not render on bullseye"
equal reference.wav any-rate.wav || fail "the any-rate VST plug-in on bullseye differs: $(cat compare.log)"
row VST "the same host, the any-rate library" "yes"

export LV2_PATH=$scratch/lv2
info=$(on_bullseye "$sysroot/usr/bin/lv2info" "$uri" 2>&1) || fail "bullseye's lv2info fails: $info"
grep -q 'Name: *ORVANE$' <<<"$info" || fail "bullseye's lv2info does not show the plug-in: $info"
grep -q 'Has latency: *yes' <<<"$info" || fail "bullseye's lv2info shows no latency port"
info=$(on_bullseye "$sysroot/usr/bin/lv2info" urn:quillmere:orvane-any-rate 2>&1) \
    || fail "bullseye's lv2info fails on the any-rate edition: $info"
grep -q 'Name: *ORVANE Any Rate$' <<<"$info" || fail "bullseye's lv2info does not show the any-rate edition"
row LV2 "bullseye's lv2info (lilv $(sed -n 's/^liblilv-0-0=//p' "$sysroot/.packages"))" "(lists it)"
on_bullseye "$sysroot/usr/bin/lv2apply" -i input.wav -o lv2.wav "${controls[@]}" "$uri" >apply.log 2>&1 \
    || fail "bullseye's lv2apply fails: $(tail -n 5 apply.log)"
equal reference.wav lv2.wav 16 || fail "LV2 on bullseye differs from Debian 12: $(cat compare.log)"
row LV2 "bullseye's lv2apply, no features" "yes"
cp reference.wav vst.wav lv2.wav "$work/"
echo "PASS: bullseye loads and renders both formats on $arch, bit for bit"
