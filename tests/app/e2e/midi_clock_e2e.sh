#!/usr/bin/env bash
# The real drum machine following a MIDI clock: on a private jackd (dummy driver, 44 100 Hz), the
# drum machine is told Control+M, a sender of our own plays Start, 16 beats of clocks at 140 bpm,
# each up to 2 ms early or late, and Stop into its input, and records its port: every stroke
# from the third beat lies within 1 ms of its step on the steady clock, the first on the first
# clock, none after the Stop; the BPM field shows 140 and Save writes it.
# Usage: midi_clock_e2e.sh VIMBREL MIDI_CLOCK_TEST_PEER
# (In a namespace of its own, as the Link tests: a /dev/shm of its own for the server.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/link_session.sh"
enter_link_namespace "$0" "$@"

begin_link_run
start_jack_server
start_drum_machine "$1"
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' || fail "the drum machine made no MIDI input"
xdotool windowfocus --sync "$win"
xdotool key ctrl+m
sleep 0.5

mkfifo "$work/peer.in"
"$2" 140 35 16 <"$work/peer.in" >"$work/peer.log" 2>&1 &
peerPid=$!
exec 3>"$work/peer.in"
await 0 '^ready$' 5 || fail "the clock's sender did not start"
tell go
await 0 '^measure ' 20 || fail "the sender measured nothing"
measured=$(grep '^measure ' "$work/peer.log")
echo "$measured"
(($(value strokes) >= 10)) || fail "too few strokes: $measured"
awk -v w="$(value worst_ms)" 'BEGIN { exit !(w <= 1) }' || fail "strokes off the steady clock: $measured"
awk -v f="$(value first_ms)" 'BEGIN { exit !(f >= 0 && f <= 0.25) }' ||
  fail "the first stroke is not on the first clock: $measured"
(($(value after_stop) == 0)) || fail "strokes after the Stop: $measured"

save_as "$work/followed.seq"
grep -qE $'^bpm = 140(\\.0+)? ?\r$' "$work/followed.seq" || fail "Save wrote $(grep bpm "$work/followed.seq")"
echo "PASS"
