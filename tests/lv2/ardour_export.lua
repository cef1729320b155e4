-- One run of Ardour's headless Lua session tool on its dummy back-end, at
-- 44 100 Hz. With VIMBREL_STAGE "create": makes a session with one MIDI track
-- playing the plug-in, sets the tempo and the plug-in's delay, exports a
-- range and saves the session. With "load": opens that session, lets the
-- transport stand a while, and exports a range of it. Run by
-- ardour_check.sh; every input comes from the environment.
local function env(name)
  local value = os.getenv(name)
  assert(value, name .. " is not set")
  return value
end
local dir, uri, outdir = env("VIMBREL_SESSION"), env("VIMBREL_URI"), env("VIMBREL_OUT")
local preset, name = env("VIMBREL_PRESET"), env("VIMBREL_TAKE")
local from = tonumber(env("VIMBREL_FROM"))
local length = tonumber(env("VIMBREL_LENGTH"))

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy back-end")
local session
if env("VIMBREL_STAGE") == "create" then
  session = create_session(dir, "roll", 44100)
  assert(session, "no session")
  map = Temporal.TempoMap.write_copy()
  local tempo = tonumber(env("VIMBREL_TEMPO"))
  map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(map)
  info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
  assert(not info:isnil(), "Ardour does not see the plug-in")
  -- Without strict I/O: the track's outputs are the plug-in's.
  tracks = session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType.midi(), 1),
    ARDOUR.ChanCount(ARDOUR.DataType.audio(), 2), false, info, nil, nil, 1, "drums",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  -- The plug-in's mono output straight to the master bus, without the pan law.
  tracks:front():panner_shell():set_bypassed(true)
  plugin = tracks:front():nth_plugin(0)
  assert(not plugin:isnil(), "the track has no plug-in")
  -- Echoes that would ring on from one roll into the next.
  local delay = tonumber(env("VIMBREL_DELAY_PARAM"))
  ARDOUR.LuaAPI.set_processor_param(plugin, delay, 0.25)
  ARDOUR.LuaAPI.set_processor_param(plugin, delay + 1, 0.5)
else
  session = load_session(dir, "roll")
  assert(session, "the session does not open")
  ARDOUR.LuaAPI.usleep(500000)
end

export = session:simple_export()
export:set_folder(outdir)
export:set_range(from, from + length)
assert(export:set_preset(preset), "no export preset " .. preset)
assert(export:run_export(), "the export failed")
assert(os.rename(outdir .. "/export.wav", outdir .. "/" .. name .. ".wav"))
session:save_state("", false, false, false, false, false)
-- Every reference to the session's objects goes before the session does:
-- an object the Lua state still held would be destroyed after it, when the
-- state is collected at exit, and read the freed session.
export, plugin, tracks, info, map = nil, nil, nil, nil, nil
collectgarbage()
collectgarbage()
close_session()
print("exported")
