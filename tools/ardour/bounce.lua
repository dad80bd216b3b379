-- Renders the track "eq" of a saved session through its plug-in ("bounce with processing":
-- offline, latency compensated, up to but not including the track's main outputs) and saves
-- the session, so that the plug-in's state lands in the session file.
-- Arguments: session folder, session name, name of the bounced files, frames to render.
local dir, name, outName, frames = arg[1], arg[2], arg[3], tonumber(arg[4])
local s = load_session(dir, name)
assert(s, "cannot load session " .. dir)
local route = s:route_by_name("eq")
assert(not route:isnil(), "no track named eq")
local track = route:to_track()
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, outName)
assert(not region:isnil(), "bounce failed")
print("BOUNCED|" .. region:name())
s:save_state("", false, false, false, false, false)
close_session()
