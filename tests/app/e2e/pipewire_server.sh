# A private PipeWire session, the Debian desktop's sound server, for the
# end-to-end tests: its own runtime folder and D-Bus, then pipewire,
# wireplumber and pipewire-pulse, all plain processes of the caller (also as
# root), ended by their process ids. The same calls as pulse_server.sh, so a
# test runs on either: source it, then pulse_start DIR and pulse_stop. It adds
# a null sink "vimbrel_test" at 44 100 Hz as the default, so a recording of
# vimbrel_test.monitor hears what plays; and, as PipeWire speaks JACK too,
# pipewire_jack CMD runs a JACK client on it.
pipewire_pids=()
pulse_start() {
  local dir=$1
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  export XDG_RUNTIME_DIR="$dir/runtime"
  export PULSE_SERVER="unix:$dir/runtime/pulse/native"
  unset PULSE_CLIENTCONFIG
  # Without a session bus wireplumber exits.
  local bus_pid
  bus_pid=$(dbus-daemon --session --fork --address="unix:path=$dir/runtime/bus" --print-pid) ||
    return 1
  pipewire_pids+=("$bus_pid")
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
  pipewire >>"$dir/server.log" 2>&1 &
  pipewire_pids+=($!)
  local _
  for _ in $(seq 100); do [[ -S "$dir/runtime/pipewire-0" ]] && break; sleep 0.05; done
  wireplumber >>"$dir/server.log" 2>&1 &
  pipewire_pids+=($!)
  pipewire-pulse >>"$dir/server.log" 2>&1 &
  pipewire_pids+=($!)
  for _ in $(seq 200); do
    if pactl info 2>/dev/null | grep -q 'on PipeWire'; then
      pactl load-module module-null-sink sink_name=vimbrel_test rate=44100 >/dev/null &&
        pactl set-default-sink vimbrel_test && return 0
    fi
    sleep 0.05
  done
  echo "the PipeWire session did not start:" >&2
  cat "$dir/server.log" >&2
  return 1
}
pulse_stop() {
  local i
  # The last started first: pipewire-pulse, wireplumber, pipewire, then the bus.
  for ((i = ${#pipewire_pids[@]} - 1; i >= 0; i--)); do
    kill "${pipewire_pids[i]}" 2>/dev/null || true
    wait "${pipewire_pids[i]}" 2>/dev/null || true
  done
  pipewire_pids=()
}
# The number of playback streams on the server.
pulse_streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }
# A JACK client on PipeWire's JACK.
pipewire_jack() { pw-jack "$@"; }
