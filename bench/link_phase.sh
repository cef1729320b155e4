#!/usr/bin/env bash
# The Link phase over a long run: the drum machine joins a peer of our own at TEMPO bpm in a
# private network namespace, plays for SECONDS, and the peer measures every stroke of the
# recording after the first five seconds against its grid (worst, 99th percentile and mean
# error in ms), the time from Control+L to the first stroke from which all are within 10 ms,
# and the device's own rate. The device is SDL's disk driver (the peer times the file as it
# grows), or with --jack a private jackd on its dummy driver at 44 100 Hz (the peer records
# the drum machine's port as a JACK client and times each period by the server's clock and
# the port's playback latency); --rate R runs that server at R Hz, where the drum machine
# converts its stream.
# Usage (as root, for unshare -n):
#   link_phase.sh [--seconds S] [--tempo T] [--jack [--rate R]] VIMBREL LINK_TEST_PEER
set -euo pipefail
seconds=600
tempo=123.7
jack=0
rate=44100
args=("$@")
while [[ $# -gt 2 ]]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --tempo) tempo=$2; shift 2 ;;
    --jack) jack=1; shift ;;
    --rate) rate=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--tempo T] [--jack [--rate R]] VIMBREL LINK_TEST_PEER" >&2; exit 2 ;;
  esac
done
source "$(cd "$(dirname "$0")" && pwd)/../tests/app/e2e/link_session.sh"
enter_link_namespace "$0" "${args[@]}"

begin_link_run
((jack)) && start_jack_server "$rate"
start_link_peer "$2" "$tempo"
start_drum_machine "$1"
if ((jack)); then
  for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:out' && break; sleep 0.1; done
  tell listen Vimbrel 2:out
  device="JACK dummy at $rate Hz, period $(jack_bufsize 2>/dev/null | head -n 1 | tr -dc 0-9)"
else
  tell watch "$work/played.raw"
  device="SDL disk"
fi
sleep 1.5
tell mark
xdotool windowfocus --sync "$win"
xdotool key ctrl+l
sleep "$seconds"
# The strokes of all but the first five seconds after joining: locked.
tell phase $((seconds - 5))
for _ in $(seq 600); do grep -q '^phase ' "$work/peer.log" && break; sleep 0.1; done
grep -q '^listen failed' "$work/peer.log" && fail "the peer could not record the JACK port"
echo "$device, $tempo bpm, $seconds s: $(grep '^phase ' "$work/peer.log")"
