-- Ardour's headless Lua session tool on the JACK server named in
-- JACK_DEFAULT_SERVER, as the JACK transport's master: it rolls, stops and
-- relocates the transport, while stopped and while rolling, at the tempo
-- given, and answers the server's timebase calls with its own bar|beat|tick.
-- The transport master "JACK Transport" and external sync make Ardour's
-- requests go through the JACK transport. Run by ArdourTransportTest.
local tempo = tonumber(os.getenv("VIMBREL_TEMPO"))
assert(AudioEngine:set_backend("JACK", "ardour", ""), "no JACK back-end")
local session = create_session(os.getenv("VIMBREL_SESSION"), "lead", 44100)
assert(session, "no session")
local map = Temporal.TempoMap.write_copy()
map:set_tempo(Temporal.Tempo(tempo, tempo, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
map = nil
session:cfg():set_jack_time_master(true)
session:cfg():set_external_sync(true)

local ui = ARDOUR.TransportRequestSource.TRS_UI
local function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6)) end
local function locate(frame, roll)
  local how = roll and ARDOUR.LocateTransportDisposition.MustRoll
                   or ARDOUR.LocateTransportDisposition.MustStop
  session:request_locate(frame, false, how, ui)
end
wait(0.5)
print("ready")
session:request_roll(ui)
wait(3.0)
session:request_stop(false, false, ui)
wait(0.5)
locate(123457, false)  -- stopped
wait(0.5)
session:request_roll(ui)
wait(2.5)
locate(400000, true)  -- rolling
wait(2.5)
session:request_stop(false, false, ui)
wait(0.3)
print("rolled", session:transport_sample())
collectgarbage()
close_session()
print("done")
