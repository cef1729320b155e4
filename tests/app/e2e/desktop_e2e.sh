#!/usr/bin/env bash
# The real drum machine as a desktop program, on a virtual screen with a real PulseAudio server,
# or with VIMBREL_SOUND_SERVER=pipewire a PipeWire session (null sink): SIGTERM, SIGINT and SIGHUP end it with status 0 and its stream closed, also while
# the Save dialog is open (nothing is saved); the server stopped while it plays and started again
# brings the stream back within a few seconds; a display that is not there ends it with status 1
# and one sentence.
# Usage (on a virtual screen, tests/support/virtual_screen.sh): desktop_e2e.sh VIMBREL
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/app_run.sh"
pid_signal=KILL
# shellcheck source=pulse_server.sh
source "$here/${VIMBREL_SOUND_SERVER:-pulse}_server.sh"
more_cleanup() { pulse_stop; }
now() { date +%s%N; }
ms_since() { echo $((($(now) - $1) / 1000000)); }
wait_for() { # SECONDS COMMAND...: true once the command succeeds
  local until=$(($(now) + $1 * 1000000000))
  shift
  while (($(now) < until)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
streams_are() { [[ $(pulse_streams) -eq $1 ]]; }
said() { grep -c -- "$1" "$work/app.log" || true; }
has_said() { grep -q -- "$1" "$work/app.log"; } # for wait_for, which runs it again each time

export QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset SDL_AUDIODRIVER
# No JACK server of that name: the drum machine takes the sound server through SDL.
export JACK_DEFAULT_SERVER="vimbrel-none-$$"
cd "$work"

# As a terminal starts a program: SIGINT and SIGHUP at their defaults (a script's background job
# would otherwise start with SIGINT ignored, and the program rightly leaves it so).
start_app() {
  : >"$work/app.log"
  /usr/bin/python3 -c 'import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$app" >>"$work/app.log" 2>&1 &
  pid=$!
  wait_for 20 xdotool search --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
    fail "no window appeared"
}
# Ends the program with a signal; it must exit 0 within two seconds, its stream gone.
end_with() {
  local signal=$1 started status=0
  started=$(now)
  kill "-$signal" "$pid"
  wait_for 2 bash -c "! kill -0 $pid 2>/dev/null" || fail "SIG$signal did not end the program"
  wait "$pid" || status=$?
  pid=""
  echo "SIG$signal: ended after $(ms_since "$started") ms with status $status"
  [[ $status -eq 0 ]] || fail "SIG$signal ended the program with status $status"
  streams_are 0 || fail "the stream is still open after SIG$signal"
}

pulse_start "$work/pulse"

for signal in TERM INT HUP; do
  start_app
  wait_for 10 streams_are 1 || fail "no stream on the sound server"
  # Past the first two seconds, in which the server may hold the stream's first blocks (and
  # closing the stream waits for them).
  sleep 2
  end_with "$signal"
  [[ ! -s "$work/app.log" ]] || fail "the program said something: $(cat "$work/app.log")"
done

# SIGTERM while the Save dialog is open: the dialog goes and nothing is written.
start_app
win=$(xdotool search --onlyvisible --name '^Vimbrel 2 - The Sequencer$' | head -n 1)
sleep 2
xdotool mousemove --window "$win" 918 200 click 1 # "btnSave": x 892, y 188, 52 x 24
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save sequence$' | head -n 1) ||
  fail "no save dialog appeared"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 10 "$work/not-saved.seq"
end_with TERM
[[ ! -e "$work/not-saved.seq" ]] || fail "Save wrote a file after SIGTERM"

# The sound server goes away while the drum machine plays, and comes back.
start_app
wait_for 10 streams_are 1 || fail "no stream on the sound server"
sleep 1
pulse_stop
wait_for 3 has_said 'lost the audio output' || fail "the lost output was not noticed"
sleep 2.5
kill -0 "$pid" 2>/dev/null || fail "the program ended while there was no sound"
[[ $(said 'lost the audio output') -eq 1 ]] || fail "the loss was told more than once"
pulse_start "$work/pulse"
back=$(now)
# What the null sink plays from here: the drum machine's default pattern, not silence.
timeout 6 parec --device=vimbrel_test.monitor --format=s16le --rate=44100 --channels=1 \
  --raw "$work/after.raw" 2>/dev/null &
recorder=$!
wait_for 5 streams_are 1 || fail "the stream did not come back within 5 s"
echo "stream back $(ms_since "$back") ms after the server"
wait_for 5 has_said 'audio output is back' || fail "the return was not told"
wait "$recorder" || true
# Sound, not silence, at the server once the stream is back.
loud=$(/usr/bin/python3 -c 'import sys, array
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read())
print(sum(1 for v in a if abs(v) > 64))' "$work/after.raw")
((loud > 4410)) || fail "no sound reached the server after it came back"
[[ $(said 'lost the audio output') -eq 1 && $(said 'audio output is back') -eq 1 ]] ||
  fail "not one message each way"
end_with TERM

# A display that is not there: one sentence naming it, the virtual-screen hint, status 1.
n=59
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
status=0
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=":$n" "$app" >"$work/app.log" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "an unreachable display gave status $status"
[[ $(wc -l <"$work/app.log") -eq 1 ]] || fail "more than one line for an unreachable display"
grep -q "the X display \":$n\" in DISPLAY cannot be reached.*xvfb-run -a vimbrel$" \
  "$work/app.log" || fail "the sentence does not name the display and the hint"
echo "PASS"
