-- Builds a session (44.1 kHz, or the rate ORVANE_SESSION_RATE names) with one stereo track "eq"
-- that holds the plug-in, sets its parameters, and places a recorded take (two mono files
-- already in the session's audiofiles folder, "source-L.wav" and "source-R.wav") at the start
-- of the track by writing the Source, Region and session range entries into the session file,
-- since the headless tool cannot import audio. Optionally replaces the plug-in's stored chunk.
--
-- Arguments: session folder, session name, plug-in id, frames of the take,
--            chunk file (base64 text, or "-"), then any number of INDEX=VALUE settings.
-- An id with a colon is an LV2 plug-in's URI, whose controls take plain values; any other id
-- is a VST plug-in's unique id, whose parameters take normalized values.
-- Prints PLUGIN|name|vendor|id for the plug-in as the host's scan knows it and
-- PARAM|index|name for each of its parameters.
local dir, name, uid, frames, chunkFile = arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5]

local rate = tonumber(os.getenv("ORVANE_SESSION_RATE") or "44100")
local s = create_session(dir, name, rate)
assert(s, "cannot create session " .. dir)

for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.unique_id == uid then
    print("PLUGIN|" .. p.name .. "|" .. p.creator .. "|" .. p.unique_id)
  end
end

local tracks = s:new_audio_track(2, 2, nil, 1, "eq", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front()
local kind = uid:find(":") and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.LXVST
local proc = ARDOUR.LuaAPI.new_plugin(s, uid, kind, "")
assert(not proc:isnil(), "the host cannot create plug-in " .. uid)
track:add_processor_by_index(proc, 0, nil, true)
local insert = proc:to_insert()
local plugin = insert:plugin(0)
for i = 0, plugin:parameter_count() - 1 do
  print("PARAM|" .. i .. "|" .. plugin:parameter_label(i))
end

for k = 6, #arg do
  local index, value = arg[k]:match("^(%d+)=([%d%.eE+-]+)$")
  assert(index, "bad setting " .. arg[k])
  local control = insert:to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, tonumber(index)), false)
  assert(not control:isnil(), "no control for parameter " .. index)
  control:set_value(tonumber(value), PBD.GroupControlDisposition.NoGroup)
end

-- The new track is routed to the master bus from a background thread; give it time, then
-- connect explicitly so no session is left unrouted.
ARDOUR.LuaAPI.usleep(500000)
local out = track:output()
for c = 0, 1 do
  local port = out:audio(c)
  if not port:isnil() and not port:connected() then
    port:connect("Master/audio_in " .. (c + 1))
  end
end

s:save_state("", false, false, false, false, false)
close_session()

-- Edit the saved session file.
local path = dir .. "/" .. name .. ".ardour"
local f = assert(io.open(path, "r"))
local xml = f:read("a")
f:close()

-- Ardour 7 keeps audio times in superclock ticks: 282240000 per second, 6400 per frame at
-- 44.1 kHz, 5880 at 48 kHz.
local ticks = string.format("a%d", frames * (282240000 // rate))
local srcL, srcR, whole, used, range = 90001, 90002, 90003, 90004, 90005
local function region(id, wholeFile, regionName)
  return string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" '
    .. 'automatic="0" whole-file="%d" import="0" external="0" sync-marked="0" left-of-split="0" '
    .. 'right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" '
    .. 'length="%s@a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" '
    .. 'shift="1" layering-index="0" tags="" contents="0" envelope-active="0" default-fade-in="0" '
    .. 'default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%d" '
    .. 'type="audio" first-edit="nothing" source-0="%d" source-1="%d" master-source-0="%d" '
    .. 'master-source-1="%d" channels="2"/>', regionName, wholeFile, ticks, id, srcL, srcR, srcL, srcR)
end
local function source(id, file)
  return string.format('<Source name="%s" take-id="" type="audio" flags="" id="%d" '
    .. 'natural-position="a0" captured-for="eq" channel="0" origin="" gain="1"/>', file, id)
end

local n
xml, n = xml:gsub("<Sources/>", "<Sources>\n" .. source(srcL, "source-L.wav") .. "\n"
                  .. source(srcR, "source-R.wav") .. "\n</Sources>", 1)
assert(n == 1, "no empty Sources list in the session file")
xml, n = xml:gsub("<Regions/>", "<Regions>\n" .. region(whole, 1, "source") .. "\n</Regions>", 1)
assert(n == 1, "no empty Regions list in the session file")
xml, n = xml:gsub("(<Playlist [^>]-)/>", function(head)
  return head .. ">\n" .. region(used, 0, "source.1") .. "\n</Playlist>"
end, 1)
assert(n == 1, "no empty playlist in the session file")
xml, n = xml:gsub("<Locations/>", string.format('<Locations>\n<Location id="%d" name="session" '
  .. 'start="a0" end="%s" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n</Locations>',
  range, ticks), 1)
assert(n == 1, "no empty Locations list in the session file")
xml = xml:gsub('id%-counter="%d+"', 'id-counter="90100"', 1)

if chunkFile ~= "-" then
  local c = assert(io.open(chunkFile, "r"))
  local chunk = c:read("a"):gsub("%s", "")
  c:close()
  xml, n = xml:gsub("(<chunk [^>]*>)[^<]*(</chunk>)", function(open, close)
    return open .. chunk .. close
  end, 1)
  assert(n == 1, "no plug-in chunk in the session file")
end

f = assert(io.open(path, "w"))
f:write(xml)
f:close()
print("BUILT|" .. path)
