-- On Ardour's own transport, sending MIDI clock (the configuration turns it
-- on) from its "MIDI Clock out" to the drum machine's input and to the test's
-- recorder: it rolls from the top, stops inside a beat, and rolls on from
-- there. Run by ArdourTransportTest.
dofile(os.getenv("VIMBREL_SCRIPTS") .. "ardour_session.lua")
for _, to in ipairs({ os.getenv("VIMBREL_CLOCK_TO"), os.getenv("VIMBREL_RECORDER") }) do
  assert(os.execute("jack_connect 'ardour:MIDI Clock out' '" .. to .. "'"), "not connected to " .. to)
end
wait(0.5)
session:request_roll(ui)
wait(4.3)
session:request_stop(false, false, ui)
wait(0.7)
session:request_roll(ui)  -- Song Position and Continue
wait(3.0)
session:request_stop(false, false, ui)
wait(0.3)
finish()
