#!/usr/bin/env bash
# One user's install from source, as the README gives it, in a home folder of its own:
#   user_install.sh SOURCE_DIR WORK_DIR
# - a tree configured from the native preset with the README's options (-DORVANE_USER_INSTALL=ON),
#   built and installed without root, puts the plug-ins in ~/.vst and ~/.lv2 and everything else
#   under ~/.local, and nothing anywhere else (its install manifest);
# - the installed renderer, run by name from ~/.local/bin, finds the plug-in in ~/.vst by itself
#   and renders with an installed preset; lilv finds the bundle on its default path (~/.lv2);
# - scripts/package.sh, pointed at that tree, packages from a tree of its own instead of failing,
#   with the files of the system layout.
# Exit 0 pass, 1 fail, 77 skip (a tool is missing).
set -euo pipefail

source=$(realpath "$1")
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
command -v lv2info >/dev/null || skip "lv2info is not installed (scripts/install-deps.sh test)"

rm -rf "$work"
mkdir -p "$work/home"
work=$(realpath "$work")
export HOME=$work/home
unset VST_PATH LXVST_PATH LV2_PATH XDG_DATA_HOME
tree=$work/build/native

# The README's commands: the options of its configure line, in a tree of this test's own (built
# without the tests and benchmarks, which the install does not carry).
# shellcheck source=tests/tools/readme_block.sh
. "$source/tests/tools/readme_block.sh"
mapfile -t readme < <(readme_block "$source/README.md" user-install)
[[ "${readme[0]:-}" =~ ^cmake\ --preset\ native\ ((-D[A-Z_]+=[A-Za-z0-9]+\ )+)\&\&\ cmake\ --build\ --preset\ native$ ]] \
    && [ "${readme[1]:-}" = "cmake --install build/native" ] \
    || fail "the README's per-user install reads otherwise: ${readme[*]}"
read -ra options <<<"${BASH_REMATCH[1]}"
cd "$source"
cmake --preset native -B "$tree" "${options[@]}" -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring failed"; }
cmake --build "$tree" >"$work/build.log" 2>&1 \
    || { tail -n 20 "$work/build.log" >&2; fail "building failed"; }
cmake --install "$tree" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install failed"; }

# Every file installed lies in ~/.vst, ~/.lv2 or ~/.local, the plug-ins and the renderer among
# them; the home folder holds nothing else.
installed=$(sed "s|^$HOME/||" "$tree/install_manifest.txt" | sort)
elsewhere=$(grep -v '^\.vst/\|^\.lv2/\|^\.local/' <<<"$installed" || true)
[ -z "$elsewhere" ] || fail "installed outside ~/.vst, ~/.lv2 and ~/.local: $elsewhere"
for f in .vst/orvane.so .lv2/orvane.lv2/{manifest.ttl,orvane.so,orvane.ttl,presets.ttl} \
    .local/bin/orvane-render .local/share/orvane/pipewire/orvane-eq.conf \
    .local/share/orvane/presets/{air-shelf,flat,mud-cut,presence-lift,warm-low-end}.fxp; do
    grep -qx "$f" <<<"$installed" || fail "no ~/$f installed; installed:"$'\n'"$installed"
done
[ "$(cd "$HOME" && find . -type f | sed 's|^\./||' | sort)" = "$installed" ] || fail "other files in $HOME"
echo "installed for one user: $(wc -l <<<"$installed") files in ~/.vst, ~/.lv2 and ~/.local, none elsewhere"

cd "$work"
export PATH=$HOME/.local/bin:$PATH
orvane-render --info >info.log 2>&1 || { cat info.log >&2; fail "the installed renderer fails"; }
grep -qx "orvane-render: plug-in $HOME/.vst/orvane.so (~/.vst)" info.log \
    || fail "the installed renderer does not take ~/.vst/orvane.so: $(head -n 2 info.log)"
orvane-render -q --generate song.wav --seconds 0.5
orvane-render -q --load-fxp ~/.local/share/orvane/presets/mud-cut.fxp -i song.wav -o song-eq.wav \
    || fail "rendering with the installed preset fails"
echo "the installed renderer finds ~/.vst/orvane.so and renders with an installed preset"
if [ -e /usr/lib/lv2/orvane.lv2 ] || [ -e /usr/local/lib/lv2/orvane.lv2 ]; then
    echo "note: a system-wide bundle is installed too; lilv's choice between them is not checked"
else
    lv2info urn:quillmere:orvane >lv2info.log 2>&1 || { cat lv2info.log >&2; fail "lilv does not find the bundle"; }
    grep -q "Bundle: *file://$HOME/.lv2/orvane.lv2/\$" lv2info.log || fail "lilv finds the bundle elsewhere"
    echo "lilv finds the bundle in ~/.lv2 on its default path"
fi

# Packaging after such a configure: a tree of its own, the system layout.
"$source/scripts/package.sh" -B "$work/build" -o "$work/packages" amd64 >package.log 2>&1 \
    || { cat package.log >&2; fail "scripts/package.sh fails after a per-user configure"; }
grep -q "is configured for a per-user install.*building in $work/build/package-native" package.log \
    || fail "package.sh does not say why it builds elsewhere: $(cat package.log)"
for p in orvane-vst orvane-lv2; do
    files=$(dpkg-deb -c "$work/packages/${p}_"*_amd64.deb | awk '$1 ~ /^-/ { print $6 }')
    case $p in
    orvane-vst) want=./usr/lib/vst/orvane.so ;;
    orvane-lv2) want=./usr/lib/lv2/orvane.lv2/orvane.so ;;
    esac
    grep -qx "$want" <<<"$files" || fail "$p holds no $want: $files"
done
echo "package.sh packaged from $work/build/package-native, in the system layout"
echo PASS
