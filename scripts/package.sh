#!/usr/bin/env bash
# Writes the Debian packages of the release builds for amd64, arm64 and armhf:
#   orvane-lv2     /usr/lib/lv2/orvane.lv2/ and the PipeWire filter-chain configuration
#                  /usr/share/orvane/pipewire/ (Provides: lv2-plugin)
#   orvane-vst     /usr/lib/vst/orvane.so, /usr/lib/vst/orvane-any-rate.so and the presets
#                  /usr/share/orvane/presets/ (Provides: vst-plugin)
#   orvane-render  /usr/bin/orvane-render and its man page, amd64 only
# One package per format, as Debian's plug-in suites split them: a user installs the format the
# host takes, and the LV2-only platforms get no VST library they cannot use.
#   scripts/package.sh [-o OUT_DIR] [-B BUILD_ROOT] [ARCH...]
#       (default: build/packages, the trees under build/, all three architectures)
# Builds what is missing in build/native, build/arm64 and build/armhf (the release presets) and
# reuses what is there. A tree configured for anything but the system layout of a release (a
# per-user install, other plug-in folders, another build type, a sanitizer) is left as it is:
# the packages are then built in a tree of their own beside it, build/package-PRESET. The version is the project's one version number, read from the build's
# CMake cache (project(VERSION) in CMakeLists.txt), with the Debian revision -1. Depends comes from the binaries: the libraries
# they need and the newest symbol version they use from each (dpkg-shlibdeps for the renderer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

out=build/packages
build_root=build
while getopts o:B: opt; do
    case $opt in
    o) out=$OPTARG ;;
    B) build_root=$OPTARG ;;
    *) echo "usage: $0 [-o OUT_DIR] [-B BUILD_ROOT] [amd64|arm64|armhf ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
arches=("$@")
((${#arches[@]})) || arches=(amd64 arm64 armhf)

die() { echo "package.sh: $*" >&2; exit 1; }
scripts/install-deps.sh package
scripts/need-cmake.sh

# The Debian revision after the project's version: the packaging's own count for one release,
# back to 1 with every new project version. With it the packages are not "native" ones, so their
# history is changelog.Debian.gz, as for any package made outside Debian's own source tree.
revision=1

declare -A preset=([amd64]=native [arm64]=arm64 [armhf]=armhf)
# The toolchain's own libgcc-s1 symbols file, which maps each unwinder symbol to the first
# package version that has it.
declare -A gcc_symbols=([amd64]=/var/lib/dpkg/info/libgcc-s1:amd64.symbols
                        [arm64]=/var/lib/dpkg/info/libgcc-s1-arm64-cross.symbols
                        [armhf]=/var/lib/dpkg/info/libgcc-s1-armhf-cross.symbols)
declare -A elf_machine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$build_root"
out=$(realpath "$out")
build_root=$(realpath "$build_root")

# Why the tree $1 cannot be packaged as it is configured: empty when it can (or does not exist
# yet, and will be configured from its preset).
unpackageable() {
    local cache=$1/CMakeCache.txt value
    [ -f "$cache" ] || return 0
    cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
    [ "$(cached ORVANE_USER_INSTALL)" != ON ] || { echo "it is configured for a per-user install (ORVANE_USER_INSTALL=ON)"; return 0; }
    value=$(cached ORVANE_VST_DIR); [ -z "$value" ] || [ "$value" = lib/vst ] || { echo "its VST folder is $value, not lib/vst"; return 0; }
    value=$(cached ORVANE_LV2_DIR); [ -z "$value" ] || [ "$value" = lib/lv2 ] || { echo "its LV2 folder is $value, not lib/lv2"; return 0; }
    value=$(cached CMAKE_BUILD_TYPE); [ "$value" = Release ] || { echo "it is a ${value:-default} build, not a Release one"; return 0; }
    value=$(cached ORVANE_SANITIZE); [ -z "$value" ] || { echo "it is a sanitizer build ($value)"; return 0; }
}

# Depends of plug-in binaries, from what they need: libc.so.6, libm.so.6 and the loader are
# libc6, at the newest GLIBC_ version node any binary uses (libc6's versions are glibc's);
# libgcc_s.so.1 is libgcc-s1, at the newest version its symbols file gives any GCC_ symbol used.
plugin_depends() {
    local arch=$1; shift
    local needed libc="" gcc="" v
    needed=$(readelf -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
    for lib in $needed; do
        case $lib in
        libc.so.6 | libm.so.6 | ld-linux*) ;;
        libgcc_s.so.1) ;;
        *) die "$lib is needed, but a plug-in may need only libc, libm and libgcc_s" ;;
        esac
    done
    libc=$(readelf --dyn-syms -W "$@" | grep -o '@GLIBC_[0-9.]*' | sed 's/@GLIBC_//' | sort -uV | tail -n 1)
    [ -n "$libc" ] || die "no GLIBC_ symbol versions found in $*"
    local deps="libc6 (>= $libc)"
    if grep -qx 'libgcc_s.so.1' <<<"$needed"; then
        [ -f "${gcc_symbols[$arch]}" ] || die "${gcc_symbols[$arch]} is missing (the $arch toolchain)"
        for sym in $(readelf --dyn-syms -W "$@" | awk '$7 == "UND" && $8 ~ /@GCC_/ { sub(/ .*/, "", $8); print $8 }' | sort -u); do
            v=$(awk -v s="$sym" '$1 == s { print $2 }' "${gcc_symbols[$arch]}")
            [ -n "$v" ] || die "$sym is not in ${gcc_symbols[$arch]}"
            gcc=$(printf '%s\n' $gcc "$v" | sort -V | tail -n 1)
        done
        deps+=", libgcc-s1${gcc:+ (>= $gcc)}"
    fi
    echo "$deps"
}

# Depends of the renderer, by Debian's own tool (it links libraries beyond the C library).
render_depends() {
    local dir=$work/shlibdeps
    mkdir -p "$dir/debian"
    printf 'Source: orvane\n\nPackage: orvane-render\nArchitecture: any\n' >"$dir/debian/control"
    (cd "$dir" && dpkg-shlibdeps -O "$1" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# Installed-Size as dpkg-gencontrol counts it: KiB per file rounded up, one per folder.
installed_size() {
    find "$1" -path "$1/DEBIAN" -prune -o \( -type f -printf '%s\n' -o -printf '1024\n' \) \
        | awk '{ s += int(($1 + 1023) / 1024) } END { print s }'
}

# Removes the sections dh_strip removes and every symbol not needed for dynamic linking.
strip_binary() {
    "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$1"
}

# The date of the newest changelog entry.
changelog_date() { sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1; }

# make_package NAME ARCH DEPENDS: DEBIAN/control from packaging/NAME.control, the documentation
# every package carries, then the .deb.
make_package() {
    local name=$1 arch=$2 depends=$3 dir=$work/$1-$2
    local doc=$dir/usr/share/doc/$name
    mkdir -p "$doc" "$dir/DEBIAN"
    install -m 644 packaging/copyright "$doc/copyright"
    sed "s/@VERSION@/$version/" packaging/changelog | gzip -9n >"$doc/changelog.Debian.gz"
    chmod 644 "$doc/changelog.Debian.gz"
    mkdir -p "$dir/usr/share/lintian/overrides"
    sed "s/@PACKAGE@/$name/g" packaging/lintian-overrides >"$dir/usr/share/lintian/overrides/$name"
    chmod 644 "$dir/usr/share/lintian/overrides/$name"
    find "$dir" -type d -exec chmod 755 {} +
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
        -e "s/@INSTALLED_SIZE@/$(installed_size "$dir")/" "packaging/$name.control" >"$dir/DEBIAN/control"
    # The ARMv7 plug-ins refuse to install on an older processor (a Raspberry Pi 1 or Zero).
    if [ "$arch" = armhf ] && [ "$name" != orvane-render ]; then
        sed "s/@PACKAGE@/$name/g" packaging/armhf.preinst >"$dir/DEBIAN/preinst"
        chmod 755 "$dir/DEBIAN/preinst"
    fi
    (cd "$dir" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) >"$dir/DEBIAN/md5sums"
    chmod 644 "$dir/DEBIAN/control" "$dir/DEBIAN/md5sums"
    # The changelog's date for every file, so the same build gives the same package.
    find "$dir" -exec touch -h -d "$(changelog_date)" {} +
    local deb=$out/${name}_${version}_${arch}.deb
    SOURCE_DATE_EPOCH=$(date -d "$(changelog_date)" +%s) \
        dpkg-deb --root-owner-group -Zxz --build "$dir" "$deb" >/dev/null
    printf '%-40s %8s bytes  Depends: %s\n' "${deb##*/}" "$(stat -c %s "$deb")" "$depends"
}

for arch in "${arches[@]}"; do
    p=${preset[$arch]:-}
    [ -n "$p" ] || die "unknown architecture $arch (amd64, arm64 or armhf)"
    build=$build_root/$p
    why=$(unpackageable "$build")
    if [ -n "$why" ]; then
        echo "package.sh: $build is not packaged as it is: $why; building in $build_root/package-$p" >&2
        build=$build_root/package-$p
    fi
    [ -f "$build/CMakeCache.txt" ] || cmake --preset "$p" -B "$build" >/dev/null \
        || die "configuring $build from the $p preset failed"
    targets=(orvane orvane_any_rate orvane_bundle)
    [ "$arch" = amd64 ] && targets+=(orvane-render)
    cmake --build "$build" --target "${targets[@]}" >/dev/null || die "the $p build failed"
    upstream=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$upstream" ] || die "no project version in $build/CMakeCache.txt"
    version=$upstream-$revision
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
    [ -x "$strip" ] || die "no strip tool for $p ($strip)"

    rm -f "$out"/orvane-*_"$arch".deb
    # Everything the build installs under /usr, then each file moved to its package; a file no
    # package claims is an error.
    stage=$work/stage-$arch
    DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
    lv2=$work/orvane-lv2-$arch vst=$work/orvane-vst-$arch render=$work/orvane-render-$arch
    take() {  # take PACKAGE_DIR PATH: moves usr/PATH from the staging tree into the package
        [ -e "$stage/usr/$2" ] || die "installing $build with the prefix /usr put nothing in /usr/$2; staged: $(cd "$stage" && find . -type f | head -n 5 | tr '\n' ' ')"
        mkdir -p "$1/usr/$(dirname "$2")"
        mv "$stage/usr/$2" "$1/usr/$2"
    }
    take "$lv2" lib/lv2/orvane.lv2
    take "$lv2" share/orvane/pipewire
    take "$vst" lib/vst/orvane.so
    take "$vst" lib/vst/orvane-any-rate.so
    take "$vst" share/orvane/presets
    [ "$arch" = amd64 ] && take "$render" bin/orvane-render
    left=$(find "$stage" -type f)
    [ -z "$left" ] || die "files no package takes: $left"

    find "$lv2" "$vst" -type f -exec chmod 644 {} +
    vst_libraries=("$vst/usr/lib/vst/orvane.so" "$vst/usr/lib/vst/orvane-any-rate.so")
    for so in "$lv2/usr/lib/lv2/orvane.lv2/orvane.so" "${vst_libraries[@]}"; do
        readelf -h "$so" | grep -q "Machine: *${elf_machine[$arch]}\$" || die "$so is not an $arch binary"
        strip_binary "$so"
    done
    make_package orvane-lv2 "$arch" "$(plugin_depends "$arch" "$lv2/usr/lib/lv2/orvane.lv2/orvane.so")"
    make_package orvane-vst "$arch" "$(plugin_depends "$arch" "${vst_libraries[@]}")"

    if [ "$arch" = amd64 ]; then
        bin=$render/usr/bin/orvane-render
        chmod 755 "$bin"
        strip_binary "$bin"
        # The man page from the renderer's own --help, run under the name users type.
        mkdir -p "$work/bin" "$render/usr/share/man/man1"
        ln -sf "$bin" "$work/bin/orvane-render"
        PATH=$work/bin:$PATH SOURCE_DATE_EPOCH=$(date -d "$(changelog_date)" +%s) help2man --no-info --section 1 --version-string "$upstream" \
            --include packaging/orvane-render.h2m --output "$work/orvane-render.1" orvane-render
        gzip -9n <"$work/orvane-render.1" >"$render/usr/share/man/man1/orvane-render.1.gz"
        chmod 644 "$render/usr/share/man/man1/orvane-render.1.gz"
        make_package orvane-render amd64 "$(render_depends "$bin")"
    fi
done
