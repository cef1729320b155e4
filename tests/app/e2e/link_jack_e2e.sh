#!/usr/bin/env bash
# The drum machine as a JACK client in a Link session: on a private jackd (dummy driver,
# 44 100 Hz), in a private network namespace, it joins a peer of our own at 90 bpm, and every
# stroke of its port's sound, heard a period and the port's latency after it is written, falls
# on the peer's grid within 2 ms.
# Usage: link_jack_e2e.sh VIMBREL LINK_TEST_PEER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/link_session.sh"
enter_link_namespace "$0" "$@"

begin_link_run
start_jack_server
start_link_peer "$2" 90
start_drum_machine "$1"
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:out' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:out' || fail "the drum machine made no JACK port"
tell listen Vimbrel 2:out
sleep 1

join_and_measure "JACK at 90 bpm"
awk -v w="$(value worst_ms)" 'BEGIN { exit !(w <= 2) }' || fail "strokes off the peer's grid: $measured"
awk -v l="$(value lock_ms)" 'BEGIN { exit !(l >= 0) }' || fail "never locked: $measured"
echo "PASS"
