#!/usr/bin/env bash
# The real drum machine on a virtual screen, driven as a screen reader drives it: a private
# session bus and accessibility bus, the program with Qt's accessibility on, and
# screen_reader.py acting through AT-SPI (values, toggles, presses, the focus walk, the dialogs'
# suffix and starting folder, the question before closing). Three runs: the whole walk ending in
# a close that saves; a change and a close answered with Discard; a close with nothing changed.
# Each must end with status 0.
# Usage (on a virtual screen, tests/support/virtual_screen.sh): screen_reader_e2e.sh VIMBREL
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/app_run.sh"
orca_pid=""
more_cleanup() {
  [[ -n "$orca_pid" ]] && kill "$orca_pid" 2>/dev/null || true
  end_atspi_session
}
source "$here/atspi_session.sh"
export SDL_AUDIODRIVER=dummy

run() { # MODE
  "$app" >"$work/app.log" 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
    fail "no window appeared"
  "$python" "$here/screen_reader.py" "$pid" "$work" "$1" || fail "the $1 run through AT-SPI"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the $1 run did not end the program"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [[ $status -eq 0 ]] || fail "the $1 run ended with status $status"
  [[ -z "$(ls -A "$work/cwd")" ]] || fail "something was written to the working folder"
}

run main
run discard
run clean

if command -v orca >/dev/null; then
  "$app" >"$work/app.log" 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
    fail "no window appeared for Orca"
  orca --replace --disable=speech --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
  orca_pid=$!
  "$python" "$here/screen_reader.py" "$pid" "$work" orca || fail "the presses while Orca listened"
  # Orca writes out its log as it ends on SIGINT; then the program ends on a termination signal.
  kill -INT "$orca_pid"
  for _ in $(seq 50); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$orca_pid" 2>/dev/null || true
  orca_pid=""
  kill "$pid"
  wait "$pid" || true
  pid=""
  said=$(grep -o "SPEECH OUTPUT: '[^']*'" "$work/orca.log" | sed "s/^SPEECH OUTPUT: //") || true
  for words in "'Stopped.'" "'Playing.'" "'Playing from the top.'" "'Link on, no peers.'" \
    "'Link off.'"; do
    grep -Fqx "$words" <<<"$said" || fail "Orca did not say $words; it said: $(tr '\n' ' ' <<<"$said")"
  done
fi
echo "PASS"
