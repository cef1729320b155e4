#!/usr/bin/env bash
# The drum machine ends at once whatever its JACK server does meanwhile, as at a logout that ends
# both: a table of orders (the server ended before, with and just after the program's SIGTERM,
# by SIGTERM and by SIGKILL), ROUNDS rounds each (2 unless set), each on a fresh private jackd,
# the program's exit awaited for two seconds; then the window closed while the server goes away,
# and the server lost while the Save dialog is open (the signal ends the program, nothing is
# written; the dialog left, it plays on silently and its window still closes it).
# Usage: jack_shutdown_e2e.sh VIMBREL
set -euo pipefail
# A /dev/shm of its own, so that the servers killed here leave nothing in the machine's JACK
# registry (it holds few servers, and a killed one keeps its place), and a virtual screen.
if [[ -z "${VIMBREL_JACK_SHM:-}" ]]; then
  exec env VIMBREL_JACK_SHM=1 unshare -m --propagation private sh -c \
    'mount -t tmpfs -o mode=1777 vimbrel-jack-shm /dev/shm &&
     exec "$(dirname "$0")/../../support/virtual_screen.sh" 1280x800x24 "$0" "$@"' "$0" "$@"
fi
app=$1
rounds=${ROUNDS:-2}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/app_run.sh"
pid_signal=KILL
jackPid=""
more_cleanup() {
  if [[ -n "$jackPid" ]]; then
    kill -KILL "$jackPid" 2>/dev/null || true
    wait "$jackPid" 2>/dev/null || true
  fi
}
now() { date +%s%N; }
ms_since() { echo $((($(now) - $1) / 1000000)); }

export HOME="$work" XDG_CONFIG_HOME="$work/config" VIMBREL_JACK_CONNECT=0
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset SDL_AUDIODRIVER

start_jack_server() {
  export JACK_DEFAULT_SERVER="vimbrel-shutdown-$$-$RANDOM$RANDOM"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
  jackPid=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "the JACK server did not start: $(cat "$work/jackd.log")"
}
# What a round's server leaves behind goes with it; the program has ended by then.
end_jack_server() {
  kill -KILL "$jackPid" 2>/dev/null || true
  wait "$jackPid" 2>/dev/null || true
  jackPid=""
  rm -rf /dev/shm/jack*
}
# As a terminal or a session starts a program: the termination signals at their defaults.
start_app() { # PLATFORM
  : >"$work/app.log"
  QT_QPA_PLATFORM=$1 /usr/bin/python3 -c 'import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$app" >>"$work/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:out' && return 0; sleep 0.05; done
  fail "the drum machine made no JACK port"
}
# The program must have ended within two seconds of $1 (nanoseconds), with status 0.
await_end() { # SINCE WHAT
  local status=0
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && fail "$2: the program still runs $(ms_since "$1") ms later"
  wait "$pid" || status=$?
  pid=""
  echo "$2: ended after $(ms_since "$1") ms"
  [[ $status -eq 0 ]] || fail "$2: the program ended with status $status"
}

for order in before with after; do
  for signal in TERM KILL; do
    for round in $(seq "$rounds"); do
      start_jack_server
      start_app offscreen
      sleep 1 # playing
      case $order in
        before) kill "-$signal" "$jackPid"; wait "$jackPid" 2>/dev/null || true; since=$(now); kill -TERM "$pid" ;;
        with) kill "-$signal" "$jackPid"; since=$(now); kill -TERM "$pid" ;;
        # Within the program's close: 0, 10, 20 ... 50 ms after its signal.
        after) since=$(now); kill -TERM "$pid"; sleep "0.0$(((round - 1) % 6))"; kill "-$signal" "$jackPid" ;;
      esac
      await_end "$since" "server SIG$signal $order the program's SIGTERM, round $round"
      end_jack_server
    done
  done
done

window() { timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' | head -n 1; }
open_save_dialog() { # WINDOW
  xdotool mousemove --window "$1" 918 200 click 1 # "btnSave": x 892, y 188, 52 x 24
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save sequence$' | head -n 1) ||
    fail "no save dialog appeared"
  xdotool windowfocus --sync "$dialog"
}

# The window closed (nothing unsaved: no question) as the server goes away.
for signal in TERM KILL; do
  start_jack_server
  start_app xcb
  win=$(window) || fail "no window appeared"
  sleep 1
  since=$(now)
  /usr/bin/python3 "$here/close_window.py" "$win"
  kill "-$signal" "$jackPid"
  await_end "$since" "the window closed as the server got SIG$signal"
  end_jack_server
done

# The server lost while the Save dialog is open, then SIGTERM: the dialog goes, nothing is written.
start_jack_server
start_app xcb
win=$(window) || fail "no window appeared"
sleep 1
open_save_dialog "$win"
xdotool type --delay 10 "$work/not-saved.seq"
kill -TERM "$jackPid"
sleep 1.5
since=$(now)
kill -TERM "$pid"
await_end "$since" "SIGTERM with the dialog open and the server gone"
[[ ! -e "$work/not-saved.seq" ]] || fail "Save wrote a file after SIGTERM"
end_jack_server

# The server lost while the dialog is open, the dialog left: silence is told, and the window
# still closes the program at once.
start_jack_server
start_app xcb
win=$(window) || fail "no window appeared"
sleep 1
open_save_dialog "$win"
kill -KILL "$jackPid"
sleep 1.5
xdotool key Escape
for _ in $(seq 60); do grep -q 'lost the audio output' "$work/app.log" && break; sleep 0.05; done
grep -q 'lost the audio output' "$work/app.log" || fail "the lost server was not noticed"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended without the server"
since=$(now)
/usr/bin/python3 "$here/close_window.py" "$win"
await_end "$since" "the window closed after the server went during the dialog"
end_jack_server
echo "PASS"
