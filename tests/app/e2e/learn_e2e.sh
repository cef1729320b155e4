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
bus_pid="" launcher_pid="" jack_pid=""
more_cleanup() {
  [[ -n "$jack_pid" ]] && kill "$jack_pid" 2>/dev/null || true
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null || true
}
python=/usr/bin/python3

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME/Music" "$XDG_CONFIG_HOME" "$work/cwd"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo 'XDG_MUSIC_DIR="$HOME/Music"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
cd "$work/cwd"

bus_pid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$XDG_RUNTIME_DIR/bus")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
launcher_pid=$!

export JACK_DEFAULT_SERVER="vimbrel-learn-$$-$RANDOM"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the JACK server did not start: $(cat "$work/jackd.log")"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_ACCESSIBILITY_DISABLED 2>/dev/null || true
"$app" >"$work/app.log" 2>&1 &
pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
  fail "no window appeared"
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'Vimbrel 2:in' || fail "the drum machine made no MIDI input"
"$python" "$here/learn.py" "$pid" "$work" "$sender" || fail "learning through AT-SPI and the keys"
echo "PASS"
