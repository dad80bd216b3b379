#!/usr/bin/env bash
# The inline display where users look at it: Ardour 7's mixer window, under Xvfb, on a session
# of four tracks that each hold the LV2 edition with one of its bundled presets, screenshotted
# and cut to the strips' processor boxes.
#   mixer_screenshot.sh BUNDLE_DIR OUTPUT.png [WORK_DIR]
# Needs Debian's ardour, xvfb, xdotool and imagemagick; not part of the test suite. About 30 s.
# Everything Ardour writes stays in WORK_DIR (default: a folder beside OUTPUT.png).
set -euo pipefail

bundle=$(realpath "$1")
output=$(realpath -m "$2")
work=${3:-$output.work}
here=$(dirname "$(realpath "$0")")
uri=urn:quillmere:orvane

# shellcheck source=common.sh
. "$here/common.sh"
for tool in ardour ardour7-lua Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || skip "$tool is missing (apt-get install ardour xvfb xdotool imagemagick)"
done

isolate lv2
export LV2_PATH="$work/lv2"
cp -r "$bundle" "$work/lv2/orvane.lv2"
cd "$work"

note "session: four tracks, a bundled preset each"
lua build.log "$here/display_session.lua" "$work/s" strip "$uri" \
    Vocal=presence-lift Guitar=mud-cut Bass=warm-low-end Overheads=air-shelf

# No first-run wizard and no audio setup dialog: the Dummy backend starts by itself.
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="44100" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" input-channels="0" output-channels="0"
               active="1" use-buffered-io="0" midi-option="" lru="1700000000"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

display=57
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >xvfb.log 2>&1 &
xvfb=$!
ardour_pid=
stop() {
    if [ -n "$ardour_pid" ]; then kill "$ardour_pid" 2>/dev/null || true; wait "$ardour_pid" 2>/dev/null || true; fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap stop EXIT
sleep 2

note "Ardour's GUI on the session"
ardour -n -a "$work/s/strip.ardour" >ardour.log 2>&1 &
ardour_pid=$!
window=
for _ in $(seq 60); do
    window=$(xdotool search --name "strip - Ardour" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 1
done
[ -n "$window" ] || fail "Ardour's window did not open (log: $work/ardour.log)"
# With no window manager the window opens small; the mixer is Alt+M.
xdotool windowsize "$window" 1600 1000
xdotool windowfocus --sync "$window"
xdotool key alt+m
sleep 5
import -window root mixer.png
# The four strips' names and processor boxes, as Ardour lays them out in a 1600 x 1000 window.
convert mixer.png -crop 440x182+330+108 +repage "$output"
echo "wrote $output (the whole window: $work/mixer.png)"
