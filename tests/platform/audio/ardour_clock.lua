-- Ardour's headless Lua session tool on the JACK server named in
-- JACK_DEFAULT_SERVER, on its own transport, sending MIDI clock (the
-- configuration turns it on) from its "MIDI Clock out" to the drum machine's
-- input and to the test's recorder: it rolls from the top, stops inside a
-- beat, and rolls on from there. Run by ArdourTransportTest.
local tempo = tonumber(os.getenv("VIMBREL_TEMPO"))
assert(AudioEngine:set_backend("JACK", "ardour", ""), "no JACK back-end")
local session = create_session(os.getenv("VIMBREL_SESSION"), "clock", 44100)
assert(session, "no session")
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
map = nil
for _, to in ipairs({ os.getenv("VIMBREL_CLOCK_TO"), os.getenv("VIMBREL_RECORDER") }) do
  assert(os.execute("jack_connect 'ardour:MIDI Clock out' '" .. to .. "'"), "not connected to " .. to)
end
local ui = ARDOUR.TransportRequestSource.TRS_UI
local function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6)) end
wait(0.5)
session:request_roll(ui)
wait(4.3)
session:request_stop(false, false, ui)
wait(0.7)
session:request_roll(ui)  -- Song Position and Continue
wait(3.0)
session:request_stop(false, false, ui)
wait(0.3)
print("rolled", session:transport_sample())
collectgarbage()
close_session()
print("done")
