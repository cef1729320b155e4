# A private PulseAudio server with one null sink, for the end-to-end tests:
# a plain process of the caller (also as root), its socket in a folder of its
# own, ended by its process id. Source it, then call pulse_start DIR and
# pulse_stop. Exports PULSE_SERVER, so that the programs started after it play
# there, and PULSE_CLIENTCONFIG, so that no client starts a server of its own.
pulse_pid=""
pulse_start() {
  local dir=$1
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  export PULSE_SERVER="unix:$dir/runtime/native"
  # -n: no default script; the sink and the socket are all it loads. Without a
  # session bus it says so on its log and goes on.
  HOME="$dir" PULSE_RUNTIME_PATH="$dir/runtime" XDG_RUNTIME_DIR="$dir/runtime" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --log-target=stderr --load="module-null-sink sink_name=vimbrel_test rate=44100" \
    --load="module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1" \
    >>"$dir/server.log" 2>&1 &
  pulse_pid=$!
  local _
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the PulseAudio server did not start:" >&2
  cat "$dir/server.log" >&2
  return 1
}
pulse_stop() {
  [[ -n "$pulse_pid" ]] || return 0
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=""
}
# The number of playback streams on the server.
pulse_streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }
