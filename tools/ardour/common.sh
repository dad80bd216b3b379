# What both Ardour acceptance tests share; sourced after `work` is set.
#   fail, skip, note      report and exit (1 fail, 77 skip) or announce a stage
#   isolate DIR...        a fresh WORK_DIR with config, cache and data folders of its own and
#                         every plug-in path pointing at an empty folder, then the folders named
#                         (relative to WORK_DIR) created; the caller points one path at its own
#   lua LOG SCRIPT ARGS   ardour7-lua with a time limit, its output kept in LOG; fails on a
#                         non-zero exit or an "Error:" line

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
note() { echo "== $*"; }

isolate() {
    rm -rf "$work"
    mkdir -p "$work"/{config,cache,data,empty}
    local d
    for d in "$@"; do mkdir -p "$work/$d"; done
    # HOME stays: Ardour reads its plug-in cache only for the real home; XDG_* redirect its
    # files.
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
    export LADSPA_PATH="$work/empty" LV2_PATH="$work/empty" VST3_PATH="$work/empty"
    export LXVST_PATH="$work/empty" VST_PATH="$work/empty"
}

lua() {
    local log=$1; shift
    if ! timeout 120 ardour7-lua "$@" >"$log" 2>&1; then
        tail -20 "$log" >&2
        fail "ardour7-lua $(basename "$1") failed or timed out (log: $work/$log)"
    fi
    if grep -q '^Error:' "$log"; then
        grep '^Error:' "$log" >&2
        fail "the Lua script $(basename "$1") reported an error (log: $work/$log)"
    fi
}
