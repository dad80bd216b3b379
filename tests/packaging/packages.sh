#!/usr/bin/env bash
# The Debian packages that scripts/package.sh writes, one check per mode:
#   packages.sh build OUT_DIR
#       scripts/package.sh writes the packages of all three targets into OUT_DIR.
#   packages.sh contents OUT_DIR VERSION BUNDLE_DIR
#       For amd64, arm64 and armhf: exactly the expected packages and files, owned by root with
#       Debian's modes; the control fields, with the version VERSION-1 (the project's, which the
#       bundle's lv2:minorVersion and lv2:microVersion also carry); binaries of the right machine;
#       Depends that glibc 2.17 satisfies, and on amd64 just what dpkg-shlibdeps finds in the
#       binaries; a changelog whose version is the package's.
#   packages.sh lintian OUT_DIR
#       Debian 12's lintian finds no error and no warning in any package (overrides shipped in
#       the packages are honoured; each says why it is right).
#   packages.sh preinst OUT_DIR CPUINFO_DIR
#       The armhf plug-in packages, and only they, carry a preinst that refuses an install on a
#       processor older than ARMv7, with a message naming the requirement and the boards: run as
#       dpkg runs it ("install", "upgrade") against copies of /proc/cpuinfo in CPUINFO_DIR, it
#       refuses the ARM1176 of a Raspberry Pi Zero W and of a Pi 1 (two kernels' wordings), and
#       lets the Cortex-A7x boards through under 32- and 64-bit kernels, and an x86 machine
#       that prepares an image.
#   packages.sh install OUT_DIR VST_PLUGIN.so RENDERER WORK_DIR
#       As root: dpkg -i the amd64 packages; lilv finds the plug-in on its default path (no
#       LV2_PATH), Ardour's headless tools find the VST plug-in under /usr/lib/vst (a folder on
#       their default path) and the LV2 one; the installed renderer with the installed VST
#       plug-in, and Debian's lv2apply with the installed bundle, render what the build renders;
#       the README's commands run as written (tests/tools/readme_commands.sh installed);
#       then dpkg --purge, after which every path the packages hold is as it was before.
#       The packages are purged whatever step fails. The test skips, touching nothing, where one
#       of the packages or one of their files is already on the machine.
# Exit 0 pass, 1 fail, 77 skip.
set -euo pipefail

mode=$1
out=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
# shellcheck source=../../tools/lv2/settings.sh
. "$here/../../tools/lv2/settings.sh"
root=$(realpath "$here/../..")
uri=urn:quillmere:orvane
any_rate_uri=urn:quillmere:orvane-any-rate
arches=(amd64 arm64 armhf)

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed (scripts/install-deps.sh test)"; }

# The files of each package, as dpkg-deb lists them, after the documentation every one carries.
expected_files() {  # expected_files PACKAGE
    case $1 in
    orvane-lv2) printf '%s\n' usr/lib/lv2/orvane.lv2/{manifest.ttl,orvane.so,orvane.ttl,presets.ttl} \
                    usr/share/orvane/pipewire/{orvane-eq,orvane-eq-any-rate}.conf ;;
    orvane-vst) printf '%s\n' usr/lib/vst/{orvane,orvane-any-rate}.so \
                    usr/share/orvane/presets/{,any-rate/}{air-shelf,flat,mud-cut,presence-lift,warm-low-end}.fxp ;;
    orvane-render) printf '%s\n' usr/bin/orvane-render usr/share/man/man1/orvane-render.1.gz ;;
    esac
    printf '%s\n' "usr/share/doc/$1/changelog.Debian.gz" "usr/share/doc/$1/copyright" \
        "usr/share/lintian/overrides/$1"
}
packages_of() { echo orvane-lv2 orvane-vst; [ "$1" != amd64 ] || echo orvane-render; }
deb_of() { ls "$out/$1_"*"_$2.deb" 2>/dev/null | head -n 1; }

case $mode in
build)
    rm -rf "$out"
    "$root/scripts/package.sh" -o "$out" || fail "scripts/package.sh failed"
    ;;

contents)
    need dpkg-deb
    version=$3-1 bundle=$(realpath "$4")
    minor=$(grep -oP 'lv2:minorVersion\s+\K[0-9]+' "$bundle/orvane.ttl" | sort -u || true)
    micro=$(grep -oP 'lv2:microVersion\s+\K[0-9]+' "$bundle/orvane.ttl" | sort -u || true)
    [ "${3#*.}" = "$minor.$micro" ] \
        || fail "the bundle's version is minor '$minor' micro '$micro', the project's is $3"
    declare -A machine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM)
    count=$(ls "$out"/*.deb | wc -l)
    [ "$count" -eq 7 ] || fail "expected 7 packages in $out, found $count"
    for arch in "${arches[@]}"; do
        for p in $(packages_of "$arch"); do
            deb=$(deb_of "$p" "$arch")
            [ "$deb" = "$out/${p}_${version}_$arch.deb" ] || fail "no ${p}_${version}_$arch.deb in $out"
            field() { dpkg-deb -f "$deb" "$1"; }
            [ "$(field Package)" = "$p" ] && [ "$(field Version)" = "$version" ] \
                && [ "$(field Architecture)" = "$arch" ] && [ "$(field Source)" = orvane ] \
                || fail "$deb: control fields $(dpkg-deb -f "$deb" Package Version Architecture Source | tr '\n' ' ')"
            case $p in
            orvane-lv2) [ "$(field Provides)" = lv2-plugin ] || fail "$p does not provide lv2-plugin" ;;
            orvane-vst) [ "$(field Provides)" = vst-plugin ] || fail "$p does not provide vst-plugin" ;;
            esac
            listing=$(dpkg-deb -c "$deb")
            ! grep -v '^[-d]rw[-x]r-[-x]r-[-x] root/root ' <<<"$listing" \
                || fail "$deb holds entries not owned by root or with other modes"
            files=$(awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
            [ "$files" = "$(expected_files "$p" | sort)" ] \
                || fail "$deb holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$(expected_files "$p" | sort)"
            x=$(mktemp -d)
            dpkg-deb -x "$deb" "$x"
            for elf in $(find "$x/usr/lib" "$x/usr/bin" -type f -name '*.so' -o -type f -path '*/bin/*' 2>/dev/null); do
                readelf -h "$elf" | grep -q "Machine: *${machine[$arch]}\$" || fail "${elf#"$x"} is not an $arch binary"
                ! readelf -S "$elf" | grep -q '\.symtab' || fail "${elf#"$x"} is not stripped"
            done
            depends=$(field Depends)
            if [ "$p" != orvane-render ]; then
                libc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
                [ -n "$libc" ] && grep -q 'libgcc-s1' <<<"$depends" || fail "$p $arch Depends: $depends"
                dpkg --compare-versions 2.17 ge "$libc" || fail "$p $arch needs libc6 $libc, newer than 2.17"
                if [ "$arch" = amd64 ]; then
                    mkdir -p "$x/debian"
                    printf 'Source: orvane\n\nPackage: %s\nArchitecture: any\n' "$p" >"$x/debian/control"
                    shlibs=$(cd "$x" && dpkg-shlibdeps -O $(find usr -name '*.so') 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
                    [ "$depends" = "$shlibs" ] || fail "$p Depends '$depends', dpkg-shlibdeps finds '$shlibs'"
                fi
            fi
            log=$(gzip -dc "$x/usr/share/doc/$p/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)
            [ "$log" = "$version" ] || fail "$p's changelog is at version $log"
            head -n 1 "$x/usr/share/doc/$p/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
                && grep -q '^License: GPL-3.0-or-later$' "$x/usr/share/doc/$p/copyright" \
                || fail "$p's copyright is not Debian's machine-readable format with GPL-3.0-or-later"
            rm -rf "$x"
            printf '%-36s %7s bytes  Depends: %s\n' "${deb##*/}" "$(stat -c %s "$deb")" "$depends"
        done
    done
    ;;

lintian)
    need lintian
    # Status 1 is a tag at the failing level, 2 a run that checked nothing.
    rc=0
    report=$(lintian --pedantic --display-info --show-overrides "$out"/*.deb 2>&1) || rc=$?
    echo "$report" | grep -v 'running with root privileges'
    [ "$rc" -le 1 ] || fail "lintian did not run to the end (status $rc)"
    ! grep -qE '^(E|W):' <<<"$report" || fail "lintian reports errors or warnings"
    ;;

preinst)
    need dpkg-deb
    cpuinfo=$(realpath "$3")
    for arch in "${arches[@]}"; do
        for p in orvane-lv2 orvane-vst; do
            x=$(mktemp -d)
            dpkg-deb -e "$(deb_of "$p" "$arch")" "$x"
            if [ "$arch" != armhf ]; then
                [ ! -e "$x/preinst" ] || fail "$p $arch has a preinst"
                rm -rf "$x"
                continue
            fi
            [ -x "$x/preinst" ] || fail "$p armhf has no executable preinst"
            head -n 1 "$x/preinst" | grep -qx '#!/bin/sh' || fail "$p's preinst is not a /bin/sh script"
            for f in "$cpuinfo"/*.txt; do
                case ${f##*/} in arm1176-*) refused=1 ;; *) refused=0 ;; esac
                for action in install upgrade; do
                    status=0
                    said=$(ORVANE_CPUINFO=$f sh "$x/preinst" "$action" 2>&1) || status=$?
                    if [ "$refused" -eq 1 ]; then
                        [ "$status" -ne 0 ] || fail "$p's preinst $action lets ${f##*/} through"
                        for words in "$p needs an ARMv7 processor or newer" "ARMv6-compatible processor rev 7 (v6l)" \
                            "Raspberry Pi 1, Zero and Zero W (ARM1176, ARMv6) cannot run it" "Zero 2 W can"; do
                            grep -qF "$words" <<<"$said" || fail "$p's preinst, ${f##*/}: no '$words' in: $said"
                        done
                    else
                        [ "$status" -eq 0 ] && [ -z "$said" ] || fail "$p's preinst $action refuses ${f##*/}: $said"
                    fi
                done
                echo "$p armhf preinst: ${f##*/} $([ "$refused" -eq 1 ] && echo refused || echo accepted)"
            done
            rm -rf "$x"
        done
    done
    ;;

install)
    vst_build=$(realpath "$3") render_build=$(realpath "$4") work=$5
    [ "$(id -u)" -eq 0 ] || skip "installing packages needs root (CI runs as root)"
    need dpkg
    need lv2info
    need lv2apply
    need ardour7-lua
    names=(orvane-lv2 orvane-vst orvane-render)
    debs=()
    for p in "${names[@]}"; do debs+=("$(deb_of "$p" amd64)"); done
    # One run at a time on this machine: several checkouts may test at once.
    exec 9>/run/lock/orvane-packages-install.lock
    flock -w 900 9 || fail "another run holds /run/lock/orvane-packages-install.lock"
    for p in "${names[@]}"; do
        state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ -z "$state" ] || [ "$state" = not-installed ] \
            || skip "$p is already on this machine ($state): the test leaves an existing install alone"
    done
    # Every path the packages hold, and whether it is there before the install.
    paths=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' | sort -u)
    before=$(while read -r f; do [ -e "$f" ] || [ -L "$f" ] && echo "$f"; done <<<"$paths" || true)
    files=$(for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }')
    for f in $files; do
        [ ! -e "$f" ] || skip "$f is already on this machine: the test overwrites no file"
    done

    # dpkg waits for no lock of its own: retry while another apt or dpkg holds it.
    dpkg_retry() {
        local i
        for i in $(seq 60); do
            if "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
            grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; return 1; }
            sleep 5
        done
        cat "$work/dpkg.log" >&2
        return 1
    }
    rm -rf "$work"
    mkdir -p "$work"
    installed=0
    purge() {
        [ "$installed" -eq 1 ] || return 0
        dpkg_retry dpkg --purge "${names[@]}" || echo "FAIL: dpkg --purge ${names[*]} failed" >&2
        installed=0
    }
    trap purge EXIT
    installed=1
    dpkg_retry dpkg -i "${debs[@]}" || fail "dpkg -i failed"
    for p in "${names[@]}"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$p")" = installed ] || fail "$p is not installed"
    done
    echo "installed: ${names[*]}"
    cd "$work"

    (
        unset LV2_PATH
        for plugin in "$uri" "$any_rate_uri"; do
            info=$(lv2info "$plugin" 2>&1) || fail "lv2info does not find $plugin on lilv's default path"
            grep -q 'Bundle: *file:///usr/lib/lv2/orvane.lv2/$' <<<"$info" || fail "lilv finds the plug-in elsewhere: $info"
            echo "lilv (default path) finds $plugin in /usr/lib/lv2/orvane.lv2/"
        done

        # Ardour, isolated: its own config, cache and data folders, the default plug-in paths.
        mkdir -p config cache data
        export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
        unset LXVST_PATH VST_PATH LADSPA_PATH VST3_PATH
        cat >list.lua <<'EOF'
local s = create_session(arg[1], "installed", 44100)
assert(s, "cannot create a session")
print("LXVST|" .. ARDOUR.config():get_plugin_path_lxvst())
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "ORVANE" or p.name == "ORVANE Any Rate" then
    print("FOUND|" .. p.unique_id .. "|" .. p.path)
  end
end
close_session()
EOF
        timeout 120 ardour7-lua list.lua "$work/session" >ardour.log 2>&1 || fail "ardour7-lua failed: $(tail -n 5 ardour.log)"
        lxvst=$(sed -n 's/^LXVST|//p' ardour.log)
        grep -qx /usr/lib/vst <<<"${lxvst//:/$'\n'}" || fail "/usr/lib/vst is not on Ardour's VST path: $lxvst"
        for plugin in "$uri" "$any_rate_uri"; do
            grep -qx "FOUND|$plugin|.*" ardour.log || fail "Ardour does not list the LV2 plug-in $plugin: $(cat ardour.log)"
        done
        # Ardour's headless tools read only its scanner's cache: scan the installed plug-ins,
        # found in a folder of Ardour's own VST path.
        for library in orvane orvane-any-rate; do
            LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f /usr/lib/vst/$library.so \
                >scan.log 2>&1 || fail "Ardour's scanner fails on /usr/lib/vst/$library.so: $(cat scan.log)"
        done
        rm -rf session
        timeout 120 ardour7-lua list.lua "$work/session" >ardour.log 2>&1 || fail "ardour7-lua failed: $(tail -n 5 ardour.log)"
        # The unique ids 'ORVN' and 'ORVA'.
        grep -qx 'FOUND|1330796110|/usr/lib/vst/orvane.so' ardour.log \
            && grep -qx 'FOUND|1330796097|/usr/lib/vst/orvane-any-rate.so' ardour.log \
            || fail "Ardour does not list both VST plug-ins in /usr/lib/vst: $(cat ardour.log)"
        echo "Ardour lists ORVANE and ORVANE Any Rate as LV2 ($uri, $any_rate_uri) and as VST (/usr/lib/vst/orvane.so, orvane-any-rate.so)"

        settings=(
            "trim|-1.5|Input=-1.5"
            "low_shelf_gain|2|Low Shelf Gain=2"
            "mid_gain|4.5|Mid Bell Gain=4.5"
            "mid_freq|1200|Mid Bell Freq=1200"
            "high_gain|-3|High Bell Gain=-3"
            "high_shelf_gain|2.5|High Shelf Gain=2.5"
        )
        split_settings -c "${settings[@]}"
        "$render_build" -q --generate input.wav --seconds 2
        "$render_build" "$vst_build" -q "${texts[@]}" -i input.wav -o build.wav
        /usr/bin/orvane-render /usr/lib/vst/orvane.so -q "${texts[@]}" -i input.wav -o installed-vst.wav
        "$render_build" --compare build.wav installed-vst.wav --tolerance 0 \
            || fail "the installed renderer and VST plug-in render otherwise than the build"
        # At 44.1 kHz the any-rate edition renders as the default one.
        /usr/bin/orvane-render /usr/lib/vst/orvane-any-rate.so -q "${texts[@]}" -i input.wav -o installed-any-rate.wav
        "$render_build" --compare build.wav installed-any-rate.wav --tolerance 0 \
            || fail "the installed any-rate VST plug-in renders otherwise than the build at 44.1 kHz"
        lv2apply -i input.wav -o installed-lv2.wav "${controls[@]}" "$uri" >apply.log 2>&1 \
            || fail "lv2apply fails on the installed bundle: $(tail -n 5 apply.log)"
        "$render_build" --compare build.wav installed-lv2.wav --tolerance 0 --lag 16 \
            || fail "the installed LV2 bundle renders otherwise than the build"
        echo "the installed copies render what the build renders, bit for bit (VST: orvane-render; LV2: lv2apply)"

        # The README's commands as written, with what the packages installed.
        "$root/tests/tools/readme_commands.sh" installed "$root" "$work/readme" \
            || fail "the README's commands do not run as written after the install"
    )

    purge
    trap - EXIT
    for p in "${names[@]}"; do
        state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ -z "$state" ] || [ "$state" = not-installed ] || fail "$p is still known to dpkg after the purge ($state)"
    done
    after=$(while read -r f; do [ -e "$f" ] || [ -L "$f" ] && echo "$f"; done <<<"$paths" || true)
    [ "$after" = "$before" ] || fail "left behind after the purge: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    echo "purged: no file or folder of the packages is left"
    ;;

*)
    echo "usage: $0 build|contents|lintian|preinst|install OUT_DIR ..." >&2
    exit 2
    ;;
esac
echo "PASS: $mode"
