#!/usr/bin/env bash
# The Link phase over a long run: the drum machine joins a peer of our own at TEMPO bpm in a
# private network namespace, plays for SECONDS on SDL's disk driver, and the peer measures
# every stroke of the recording after the first five seconds against its grid (worst and mean error in ms), the time from
# Control+L to the first stroke from which all are within 10 ms, and the device's own rate.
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
if [[ -z "${VIMBREL_LINK_NETNS:-}" ]]; then
  exec env VIMBREL_LINK_NETNS=1 unshare -n sh -c \
    'ip link set lo up && ip route add 224.0.0.0/4 dev lo &&
     exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"' "$0" --seconds "$seconds" --tempo "$tempo" "$@"
fi
app=$1
peerProgram=$2
work=$(mktemp -d)
pid=""
peerPid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  [[ -n "$peerPid" ]] && kill "$peerPid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/peer.in"
"$peerProgram" "$tempo" <"$work/peer.in" >"$work/peer.log" 2>&1 &
peerPid=$!
exec 3>"$work/peer.in"
export QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw"
"$app" >"$work/app.log" 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' | head -n 1)
echo "watch $work/played.raw" >&3
sleep 1.5
echo mark >&3
xdotool windowfocus --sync "$win"
xdotool key ctrl+l
sleep "$seconds"
# The strokes of all but the first five seconds after joining: locked.
echo "phase $((seconds - 5))" >&3
for _ in $(seq 600); do grep -q '^phase ' "$work/peer.log" && break; sleep 0.1; done
echo "$tempo bpm, $seconds s: $(grep '^phase ' "$work/peer.log")"
