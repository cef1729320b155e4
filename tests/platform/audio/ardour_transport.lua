-- As the JACK transport's master: Ardour rolls, stops and relocates the
-- transport, while stopped and while rolling, and answers the server's
-- timebase calls with its own bar|beat|tick. The transport master "JACK
-- Transport" (from the configuration) and external sync make Ardour's
-- requests go through the JACK transport. Run by ArdourTransportTest.
dofile(os.getenv("VIMBREL_SCRIPTS") .. "ardour_session.lua")
session:cfg():set_jack_time_master(true)
session:cfg():set_external_sync(true)

local function locate(frame, roll)
  local how = roll and ARDOUR.LocateTransportDisposition.MustRoll
                   or ARDOUR.LocateTransportDisposition.MustStop
  session:request_locate(frame, false, how, ui)
end
wait(0.5)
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
finish()
