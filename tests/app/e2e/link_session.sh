# What the Link end-to-end test and the Link benchmark share; sourced by both.
#   enter_link_namespace "$0" "$@"  runs the script again inside a new network namespace with
#                                   only loopback up and a multicast route on it, under a virtual
#                                   screen, so that no session traffic ever leaves the namespace;
#                                   with a /dev/shm of its own, so that a JACK server started
#                                   there registers in a registry of its own (the machine's holds
#                                   few servers, and one killed elsewhere keeps its place)
#   begin_link_run                  a work folder ($work); it and both processes go at exit
#   start_link_peer PEER TEMPO      the peer at TEMPO: tell CMD, lines, await FROM PATTERN SECONDS
#   start_drum_machine APP          the drum machine on SDL's disk driver ($work/played.raw), $win
#   start_jack_server [RATE]        a private jackd on its dummy driver (44 100 Hz), named by
#                                   JACK_DEFAULT_SERVER for both: the drum machine then plays
#                                   on it, and "tell listen Vimbrel 2:out" records it
#   save_as PATH                    Save from the window into PATH, waited for
#   join_and_measure LABEL          Link on from the window, the peer's measure of six bars in
#                                   $measured (read with value NAME), checked for enough strokes,
#                                   bars and nothing off the pattern's sixteenths
# fail MESSAGE ends with the logs.
enter_link_namespace() {
  [[ -n "${VIMBREL_LINK_NETNS:-}" ]] && return 0
  exec env VIMBREL_LINK_NETNS=1 unshare -n -m --propagation private sh -c \
    'mount -t tmpfs -o mode=1777 vimbrel-link-shm /dev/shm &&
     ip link set lo up && ip route add 224.0.0.0/4 dev lo &&
     exec "$(dirname "$0")/../../support/virtual_screen.sh" 1280x800x24 "$0" "$@"' "$@"
}

begin_link_run() {
  work=$(mktemp -d)
  pid=""
  peerPid=""
  jackPid=""
  trap cleanup EXIT
}
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  [[ -n "$peerPid" ]] && kill "$peerPid" 2>/dev/null || true
  # The clients first: a server ended under them leaves its shared memory behind.
  [[ -n "$jackPid" ]] && { sleep 0.2; kill "$jackPid" 2>/dev/null || true; wait "$jackPid" 2>/dev/null || true; }
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
fail() {
  echo "FAIL: $*" >&2
  echo "--- the drum machine said:" >&2
  cat "$work/app.log" >&2 || true
  echo "--- the peer said:" >&2
  cat "$work/peer.log" >&2 || true
  exit 1
}

start_link_peer() { # PEER TEMPO
  mkfifo "$work/peer.in"
  "$1" "$2" <"$work/peer.in" >"$work/peer.log" 2>&1 &
  peerPid=$!
  exec 3>"$work/peer.in"
  await 0 '^ready$' 5 || fail "the peer did not start"
}
tell() { echo "$*" >&3; }
lines() { wc -l <"$work/peer.log"; }
# Waits up to SECONDS for a line of the peer's log matching PATTERN after line FROM.
await() { # FROM PATTERN SECONDS
  for _ in $(seq $(($3 * 20))); do
    tail -n +"$(($1 + 1))" "$work/peer.log" | grep -q -- "$2" && return 0
    sleep 0.05
  done
  return 1
}

start_drum_machine() { # APP
  export QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw"
  "$1" >"$work/app.log" 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' |
    head -n 1) || fail "no window appeared"
}

start_jack_server() { # [RATE]
  export JACK_DEFAULT_SERVER="vimbrel-link-$$-$RANDOM"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "${1:-44100}" -p 1024 >"$work/jackd.log" 2>&1 &
  jackPid=$!
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the JACK server did not start: $(cat "$work/jackd.log")"
}

value() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p" <<<"$measured"; }

join_and_measure() { # LABEL
  local from
  from=$(lines)
  tell mark
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+l
  await "$from" '^peers 1$' 5 || fail "the peer never saw the drum machine join"
  sleep 9
  from=$(lines)
  tell phase 6
  await "$from" '^phase ' 5 || fail "the peer did not measure"
  grep -q '^listen failed' "$work/peer.log" && fail "the peer could not record the JACK port"
  measured=$(tail -n +"$((from + 1))" "$work/peer.log" | grep '^phase ' | head -n 1)
  echo "$1: $measured"
  (($(value strokes) >= 8)) || fail "too few strokes heard: $measured"
  (($(value bars) >= 2)) || fail "no bar's first sixteenth heard: $measured"
  (($(value off_pattern) == 0)) || fail "strokes off the pattern's sixteenths: $measured"
}

save_as() { # PATH
  # Save ("btnSave": x 892, y 188, 52 x 24).
  xdotool windowfocus --sync "$win"
  xdotool mousemove --window "$win" 918 200 click 1
  local dialog
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save sequence$' | head -n 1) ||
    fail "Save opened no dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 10 "$1"
  xdotool key Return
  for _ in $(seq 50); do [[ -s "$1" ]] && break; sleep 0.1; done
  xdotool windowfocus --sync "$win"
}
