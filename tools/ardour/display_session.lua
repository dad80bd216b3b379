-- Builds a 44.1 kHz session of stereo tracks that each hold the LV2 plug-in with one of its
-- bundled presets loaded, for a look at the mixer strip's inline displays; the tracks hold no
-- audio.
--
-- Arguments: session folder, session name, plug-in URI, then one TRACK=PRESET per track (the
-- preset's label as the bundle names it).
local dir, name, uri = arg[1], arg[2], arg[3]

local s = create_session(dir, name, 44100)
assert(s, "cannot create session " .. dir)

for k = 4, #arg do
  local trackName, preset = arg[k]:match("^([^=]+)=(.+)$")
  assert(trackName, "bad track " .. arg[k])
  local tracks = s:new_audio_track(2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order,
                                   ARDOUR.TrackMode.Normal, true, false)
  local track = tracks:front()
  local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
  assert(not proc:isnil(), "the host cannot create plug-in " .. uri)
  track:add_processor_by_index(proc, 0, nil, true)
  local plugin = proc:to_insert():plugin(0)
  local record = plugin:preset_by_label(preset)
  assert(record, "the plug-in has no preset " .. preset)
  assert(plugin:load_preset(record), "the preset " .. preset .. " did not load")
  print("TRACK|" .. trackName .. "|" .. preset)
end

-- New tracks are routed to the master bus from a background thread: give it time.
ARDOUR.LuaAPI.usleep(500000)
s:save_state("", false, false, false, false, false)
close_session()
