#!/usr/bin/env bash
# The Link phase over a long run: the drum machine joins a peer of our own at TEMPO bpm in a
# private network namespace, plays for SECONDS on SDL's disk driver, and the peer measures
# every stroke of the recording after the first five seconds against its grid (worst and mean
# error in ms), the time from Control+L to the first stroke from which all are within 10 ms,
# and the device's own rate.
# Usage (as root, for unshare -n): link_phase.sh [--seconds S] [--tempo T] VIMBREL LINK_TEST_PEER
set -euo pipefail
seconds=600
tempo=123.7
while [[ $# -gt 2 ]]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --tempo) tempo=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--tempo T] VIMBREL LINK_TEST_PEER" >&2; exit 2 ;;
  esac
done
source "$(cd "$(dirname "$0")" && pwd)/../tests/app/e2e/link_session.sh"
enter_link_namespace "$0" --seconds "$seconds" --tempo "$tempo" "$@"

begin_link_run
start_link_peer "$2" "$tempo"
start_drum_machine "$1"
tell watch "$work/played.raw"
sleep 1.5
tell mark
xdotool windowfocus --sync "$win"
xdotool key ctrl+l
sleep "$seconds"
# The strokes of all but the first five seconds after joining: locked.
tell phase $((seconds - 5))
for _ in $(seq 600); do grep -q '^phase ' "$work/peer.log" && break; sleep 0.1; done
echo "$tempo bpm, $seconds s: $(grep '^phase ' "$work/peer.log")"
