#!/usr/bin/env bash
# Runs a JACK client's test on PipeWire's JACK, in a private PipeWire session started and ended
# here, with the graph at RATE (PipeWire's own is 48 000 Hz).
# Usage: on_pipewire.sh RATE COMMAND...
set -euo pipefail
rate=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=../../app/e2e/pipewire_server.sh
source "$here/../../app/e2e/pipewire_server.sh"
cleanup() {
  pulse_stop
  rm -rf "$work"
}
trap cleanup EXIT
pulse_start "$work"
if [[ $rate != 48000 ]]; then
  pw-metadata -n settings 0 clock.force-rate "$rate" >/dev/null
fi
for _ in $(seq 100); do
  [[ $(pw-jack jack_samplerate 2>/dev/null) == "$rate" ]] && break
  sleep 0.05
done
[[ $(pw-jack jack_samplerate 2>/dev/null) == "$rate" ]] || {
  echo "PipeWire's graph did not take $rate Hz" >&2
  exit 1
}
VIMBREL_TEST_JACK_SERVER=pipewire pw-jack "$@"
