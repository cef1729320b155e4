#!/usr/bin/env bash
# The drum machine on a private jackd, a controller of our own on its MIDI input, driven as a
# screen reader and a keyboard user drive it (a private session bus and accessibility bus):
# a knob learned through its "Learn MIDI" action and another by Control+K, each bound to the
# next controller message, moved by the controller once it has caught the value, and saved in
# the .seq; the MIDI map saved, forgotten, loaded back, and a hostile map refused with its line.
# The server's shared memory is a /dev/shm of the test's own (needs root, or a user namespace,
# for unshare -m), so that servers of other tests and programs on the machine never count
# against it; the script runs again inside it, on a virtual screen of its own.
# Usage: learn_e2e.sh VIMBREL SENDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${VIMBREL_LEARN_SHM:-}" ]]; then
  exec env VIMBREL_LEARN_SHM=1 unshare -m --propagation private sh -c \
    'mount -t tmpfs -o mode=1777 vimbrel-learn-shm /dev/shm &&
     exec "$(dirname "$0")/../../support/virtual_screen.sh" 1280x800x24 "$0" "$@"' "$0" "$@"
fi
app=$1
sender=$2
source "$here/app_run.sh"
jack_pid=""
more_cleanup() {
  [[ -n "$jack_pid" ]] && kill "$jack_pid" 2>/dev/null || true
  end_atspi_session
}
source "$here/atspi_session.sh"

export JACK_DEFAULT_SERVER="vimbrel-learn-$$-$RANDOM"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the JACK server did not start: $(cat "$work/jackd.log")"

"$app" >"$work/app.log" 2>&1 &
pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
  fail "no window appeared"
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' || fail "the drum machine made no MIDI input"
"$python" "$here/learn.py" "$pid" "$work" "$sender" || fail "learning through AT-SPI and the keys"
echo "PASS"
