#!/usr/bin/env bash
# The real drum machine and a Link peer of our own in a private network namespace: the drum
# machine joins the peer's session at 90 bpm, takes its tempo, plays each stroke of its pattern
# on the peer's grid with the bars on the peer's bars, and Save writes 90; the peer's start and
# stop start and stop it, and its own stop and play reach the peer; the tempo typed into the
# BPM field reaches the peer; and at 123.7 bpm, a step of no whole number of samples, the
# strokes stay on the grid.
# Usage: link_e2e.sh VIMBREL LINK_TEST_PEER
# It runs itself inside a new network namespace with only loopback up and a multicast route on
# it, under a virtual screen, so that no session traffic ever leaves the namespace.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/link_session.sh"
enter_link_namespace "$0" "$@"
python=/usr/bin/python3
[[ -x $python ]] || python=python3

begin_link_run
start_link_peer "$2" 90
start_drum_machine "$1"
tell watch "$work/played.raw"
sleep 1.5

# Control+L: the drum machine joins, takes 90 bpm and moves to the peer's phase.
join_and_measure "at 90 bpm"
# 90 bpm: a beat of two thirds of a second of the device's samples (29 400 at 44 100 Hz).
awk -v b="$(value beat_samples)" -v r="$(value device_rate)" \
  'BEGIN { e = r * 60 / 90; exit !(b > e * 0.998 && b < e * 1.002) }' ||
  fail "the drum machine did not take 90 bpm: $measured"
awk -v w="$(value worst_ms)" 'BEGIN { exit !(w <= 10) }' || fail "strokes off the peer's grid: $measured"
awk -v l="$(value lock_ms)" 'BEGIN { exit !(l >= 0) }' || fail "never locked: $measured"

# Save writes the session's tempo.
save_as "$work/linked.seq"
grep -qE $'^bpm = 90(\\.0+)? ?\r$' "$work/linked.seq" || fail "Save wrote $(grep bpm "$work/linked.seq")"
sleep 0.3

# Samples played since the byte count COUNT that are not all silence: 0 or 1.
soundSince() { # COUNT
  local nonzero
  nonzero=$(tail -c +"$(($1 + 1))" "$work/played.raw" | od -An -v -tx1 | tr -d ' 0\n' | wc -c)
  ((nonzero > 0)) && echo 1 || echo 0
}
# The peer stops the session: the drum machine falls silent; it starts it: the sound is back.
from=$(lines)
tell start
await "$from" '^playing 1$' 2 || fail "the peer did not start"
tell stop
await "$from" '^playing 0$' 2 || fail "the peer did not stop"
sleep 0.6
quiet=$(stat -c %s "$work/played.raw")
sleep 1
(($(soundSince "$quiet") == 0)) || fail "the drum machine played on after the peer's stop"
# With peers a start comes on the session's next bar line (four beats: 2.7 s
# at 90 bpm), the drum machine's pattern with it.
tell start
sleep 4
(($(soundSince "$quiet") == 1)) || fail "the drum machine did not start with the peer"
# The drum machine's own Stop and Play (Control+P) reach the peer.
from=$(lines)
xdotool key ctrl+p
await "$from" '^playing 0$' 3 || fail "the drum machine's stop did not reach the peer"
from=$(lines)
xdotool key ctrl+p
await "$from" '^playing 1$' 3 || fail "the drum machine's play did not reach the peer"

# A tempo typed into the BPM field ("masterBpm": x 920, y 112, 32 x 12) reaches the peer.
from=$(lines)
xdotool mousemove --window "$win" 936 118 click 1
sleep 0.3
xdotool key --delay 30 ctrl+a BackSpace BackSpace BackSpace 1 4 0 Return
await "$from" '^tempo 140.000$' 3 || fail "the typed tempo did not reach the peer"

# At 123.7 bpm a step is 5 347.6 samples: the strokes stay on the grid.
from=$(lines)
tell tempo 123.7
sleep 6
tell phase 4
await "$from" '^phase ' 5 || fail "the peer did not measure"
measured=$(tail -n +"$((from + 1))" "$work/peer.log" | grep '^phase ' | head -n 1)
echo "at 123.7 bpm: $measured"
(($(value strokes) >= 7)) || fail "too few strokes heard: $measured"
(($(value off_pattern) == 0)) || fail "strokes off the pattern's sixteenths: $measured"
awk -v w="$(value worst_ms)" 'BEGIN { exit !(w <= 10) }' || fail "strokes off the peer's grid: $measured"

# The tempo typed above is a change not saved: the close asks, and Alt+D discards it.
"$python" "$here/close_window.py" "$win"
question=""
for _ in $(seq 50); do
  question=$(xdotool search --all --pid "$pid" --onlyvisible --name '^Vimbrel 2$' 2>/dev/null | head -n 1) || true
  [[ -n $question ]] && break
  sleep 0.1
done
[[ -n $question ]] || fail "closing with an unsaved tempo did not ask about it"
xdotool windowfocus --sync "$question"
xdotool key alt+d
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "closing the window did not end the program"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"
tell quit
echo "PASS"
