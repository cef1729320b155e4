-- Ardour's headless Lua session tool on the JACK server named in
-- JACK_DEFAULT_SERVER: a new session at 44 100 Hz and the tempo given, and the
-- requests the scripts that load this one make of its transport.
local tempo = tonumber(os.getenv("VIMBREL_TEMPO"))
assert(AudioEngine:set_backend("JACK", "ardour", ""), "no JACK back-end")
session = create_session(os.getenv("VIMBREL_SESSION"), "lead", 44100)
assert(session, "no session")
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
map = nil
ui = ARDOUR.TransportRequestSource.TRS_UI
function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6)) end
-- The end of a script: where the transport stood, every reference dropped
-- before the session goes.
function finish()
  print("rolled", session:transport_sample())
  collectgarbage()
  close_session()
  print("done")
end
