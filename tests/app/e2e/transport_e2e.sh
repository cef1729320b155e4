#!/usr/bin/env bash
# Play and stop in the real drum machine, from the keyboard and from the window, on a virtual
# screen with a PipeWire session: through SDL (PipeWire's PulseAudio side) Stop silences the sink
# and Play brings the sound back; as a JACK client on PipeWire's JACK its two ports are listed,
# its audio reaches the sink, and its MIDI port says Start, then Stop, Song Position and Continue
# around a stop and a play, and Start again for Play from the top. A screen reader's press of
# Stop and Play through AT-SPI (where the accessibility bus is installed) does what a click does.
# Usage (on a virtual screen, tests/support/virtual_screen.sh): transport_e2e.sh VIMBREL
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/app_run.sh"
dump=""
# shellcheck source=pipewire_server.sh
source "$here/pipewire_server.sh"
launcher_pid=""
more_cleanup() {
  [[ -n "$dump" ]] && kill "$dump" 2>/dev/null || true
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  pulse_stop
}

export QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
unset SDL_AUDIODRIVER
cd "$work"
pulse_start "$work/pipewire"

# The transport strip's buttons, in window pixels of the window at its own size: the strip
# lies at the top right, above the sequence section (y 28), 160 x 20 from x 792.
fromTopButton=(869 14)
playButton=(903 14)
stopButton=(937 14)

start_app() { # [WRAPPER]: starts the drum machine, waits for its window
  : >"$work/app.log"
  "$@" "$app" >>"$work/app.log" 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' |
    head -n 1) || fail "no window appeared"
  xdotool windowsize --sync "$win" 960 241
  xdotool windowfocus --sync "$win"
}
end_app() {
  kill "$pid"
  wait "$pid" || true
  pid=""
}
# Loud samples the sink plays in the next SECONDS (16-bit, above a whisper).
loud_for() {
  rm -f "$work/heard.raw"
  timeout "$1" parec --device=vimbrel_test.monitor --format=s16le --rate=44100 --channels=1 \
    --raw "$work/heard.raw" 2>/dev/null || true
  $python -c 'import sys, array
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read())
print(sum(1 for v in a if abs(v) > 64))' "$work/heard.raw"
}
# A turn of the pattern's first bar holds two strokes; silence has none.
expect_sound() { (($(loud_for 3) > 1000)) || fail "no sound $1"; }
expect_silence() { (($(loud_for 3) == 0)) || fail "sound $1"; }
key() { xdotool key --window "$win" "$1"; sleep 0.5; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }

# Through SDL: JACK is not there for the drum machine's own JACK library.
JACK_DEFAULT_SERVER="vimbrel-none-$$" start_app env
sleep 1
expect_sound "at start"
key ctrl+p
expect_silence "after Control+P"
key ctrl+p
expect_sound "after a second Control+P"
click "${stopButton[@]}"
expect_silence "after the Stop button"
click "${playButton[@]}"
expect_sound "after the Play button"
key ctrl+Home
expect_sound "after Control+Home"
click "${stopButton[@]}"
click "${fromTopButton[@]}"
expect_sound "after Play from the top while stopped"
end_app

# As a screen reader presses them, on an accessibility bus of the session's own.
if [[ -x /usr/libexec/at-spi-bus-launcher ]] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
  launcher_pid=$!
  sleep 1
  JACK_DEFAULT_SERVER="vimbrel-none-$$" start_app env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  sleep 1
  expect_sound "at start (with AT-SPI)"
  # As after a key or a click, half a second for what the sink already held to play out.
  /usr/bin/python3 "$here/press.py" "$pid" Stop STOPPED || fail "AT-SPI's press of Stop"
  sleep 0.5
  expect_silence "after AT-SPI pressed Stop"
  /usr/bin/python3 "$here/press.py" "$pid" Play PLAYING || fail "AT-SPI's press of Play"
  sleep 0.5
  expect_sound "after AT-SPI pressed Play"
  end_app
  kill "$launcher_pid"
  launcher_pid=""
fi

# On PipeWire's JACK: the ports, the sound at the sink, the clock on the MIDI port.
start_app pw-jack
for _ in $(seq 50); do
  pw-jack jack_lsp 2>/dev/null | grep -q '^Vimbrel 2:clock$' && break
  sleep 0.1
done
ports=$(pw-jack jack_lsp -t)
grep -A1 '^Vimbrel 2:out$' <<<"$ports" | grep -q 'audio' || fail "no audio port: $ports"
grep -A1 '^Vimbrel 2:clock$' <<<"$ports" | grep -q 'midi' || fail "no MIDI port: $ports"
expect_sound "from the JACK client"
# The drum machine has been playing for a while: its Start has gone. Play from the top
# sends a fresh one, then a stop and a play the rest.
pw-jack jack_midi_dump -a >"$work/clock.txt" 2>/dev/null &
dump=$!
for _ in $(seq 50); do
  pw-jack jack_lsp 2>/dev/null | grep -q '^midi-monitor:input$' && break
  sleep 0.1
done
pw-jack jack_connect "Vimbrel 2:clock" midi-monitor:input
key ctrl+Home
sleep 1
key ctrl+p
sleep 1
key ctrl+p
sleep 1.5
kill "$dump"
wait "$dump" 2>/dev/null || true
dump=""
end_app
# The transport's messages in order, each run of ticks taken as one.
messages=$(awk '{ if ($2 != "f8" || last != "f8") printf "%s ", $2; last = $2 }' "$work/clock.txt")
echo "clock: $messages"
[[ $messages == *"fc fa f8 fc f2 fb f8 "* || $messages == "fa f8 fc f2 fb f8 "* ]] ||
  fail "the clock said: $messages"
echo "PASS"
