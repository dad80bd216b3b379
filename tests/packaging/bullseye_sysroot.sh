#!/usr/bin/env bash
# Makes (or reuses) a Debian 11 "bullseye" sysroot for one architecture and prints its path:
# bullseye's C library with its development files, libgcc-s1, libstdc++6 and lilv-utils with
# every library they need, unpacked from Debian's archive and installed nowhere.
#   bullseye_sysroot.sh amd64|arm64|armhf
# apt runs on a private configuration: a sources list of its own naming "bullseye main" on the
# archive host of the machine's own Debian sources, its own lists, cache and (empty) dpkg status,
# APT::Architecture set to the target. The machine's apt sources and state stay as they are.
# Sysroots are cached in ORVANE_SYSROOT_CACHE (default ~/.cache/orvane-sysroots), outside any
# checkout, one per set of package versions: a run with the archive's versions unchanged only
# asks the archive whether its lists moved. Exit 77 when the archive cannot be reached and no
# sysroot is cached.
set -euo pipefail

arch=$1
case $arch in amd64 | arm64 | armhf) ;; *) echo "usage: $0 amd64|arm64|armhf" >&2; exit 2 ;; esac
cache=${ORVANE_SYSROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-sysroots}
packages=(libc6 libc6-dev libgcc-s1 libstdc++6 lilv-utils)
suite=bullseye
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

skip() { echo "SKIP: $*" >&2; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The newest complete sysroot of this architecture, when the archive is out of reach.
cached_or_skip() {
    local newest
    newest=$(ls -dt "$cache/$suite-$arch-"*/.complete 2>/dev/null | head -n 1 || true)
    [ -n "$newest" ] || skip "$*; no $suite $arch sysroot is cached in $cache"
    echo "note: $*; using the cached $(dirname "$newest")" >&2
    dirname "$newest"
    exit 0
}

# The archive host: the first URI of the machine's own Debian sources (deb822 or one-line).
archive=""
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    archive=$(awk '
        /^[[:space:]]*$/ { if (uri != "" && suites ~ /(^| )[a-z]+( |$)/ && types ~ /deb( |$)/) { print uri; exit } uri = suites = types = "" }
        /^URIs:/ { uri = $2 } /^Suites:/ { $1 = ""; suites = $0 } /^Types:/ { $1 = ""; types = $0 }
        END { if (uri != "" && suites ~ /(^| )[a-z]+( |$)/) print uri }' "$f" | grep -v security | head -n 1 || true)
    [ -n "$archive" ] && break
done
if [ -z "$archive" ] && [ -f /etc/apt/sources.list ]; then
    archive=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' \
        /etc/apt/sources.list | grep -v security | head -n 1 || true)
fi
[ -n "$archive" ] || cached_or_skip "no Debian archive in the machine's apt sources"

apt_dir=$cache/apt-$suite-$arch
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,download}
# One run at a time makes or checks a sysroot of this architecture (several checkouts may test
# at once; apt's own locks are off on this private state).
exec 8>"$apt_dir/lock"
flock -w 900 8 || fail "another run holds $apt_dir/lock"
: >"$apt_dir/status"
echo "deb [signed-by=$keyring] $archive $suite main" >"$apt_dir/sources.list"
apt_opts=(-q -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::State::status=$apt_dir/status" -o Dir::Etc::preferences=/dev/null
          -o Dir::Etc::preferencesparts=/dev/null -o "APT::Architecture=$arch"
          -o "APT::Architectures=$arch" -o APT::Sandbox::User=root -o Debug::NoLocking=1
          -o Acquire::Retries=2 -o Acquire::http::Timeout=30)

# --error-on=any: a list that cannot be fetched is an error, not a warning over stale lists.
timeout 300 apt-get "${apt_opts[@]}" update --error-on=any >"$apt_dir/update.log" 2>&1 \
    || cached_or_skip "Debian's archive ($archive) cannot be reached: $(grep -m1 -E '^(E|W):' "$apt_dir/update.log" || true)"

# The closure of the packages on an empty system, with versions: the cache key.
closure=$(apt-get "${apt_opts[@]}" -s install --no-install-recommends "${packages[@]}" 2>&1 \
          | awk '/^Inst / { gsub(/[()]/, "", $3); print $2 "=" $3 }' | sort || true)
[ -n "$closure" ] || fail "apt cannot resolve ${packages[*]} for $suite $arch"
key=$(sha256sum <<<"$closure" | cut -c1-16)
root=$cache/$suite-$arch-$key
if [ -f "$root/.complete" ]; then
    echo "$root"
    exit 0
fi

echo "note: making the $suite $arch sysroot ($(wc -l <<<"$closure") packages) in $root" >&2
dl=$apt_dir/download
rm -f "$dl"/*.deb
(cd "$dl" && timeout 600 apt-get "${apt_opts[@]}" download $closure >"$apt_dir/download.log" 2>&1) \
    || cached_or_skip "downloading from Debian's archive failed: $(tail -n 1 "$apt_dir/download.log")"
rm -rf "$root.tmp"
mkdir -p "$root.tmp"
for deb in "$dl"/*.deb; do dpkg-deb -x "$deb" "$root.tmp"; done
# Absolute links point into the sysroot, as they would on the system itself.
find "$root.tmp" -type l -lname '/*' | while read -r link; do
    ln -sfn "$root/$(readlink "$link" | sed 's|^/||')" "$link"
done
echo "$closure" >"$root.tmp/.packages"
touch "$root.tmp/.complete"
rm -rf "$root"
mv "$root.tmp" "$root"
rm -f "$dl"/*.deb
# Older sysroots of this architecture are of no further use.
for old in "$cache/$suite-$arch-"*; do
    [ "$old" = "$root" ] || rm -rf "$old"
done
echo "$root"
