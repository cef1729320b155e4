#!/usr/bin/env bash
# The installed bundle in jalv on a JACK server of its own (the dummy
# driver, at 44 100 Hz): with the transport rolling the plug-in sounds, and
# once the transport stops the pattern stops and the sound dies away.
# Usage: jalv_check.sh BUILD_DIR
set -euo pipefail
build=$1
uri=http://vimbrel.org/plugins/vimbrel2
work=$(mktemp -d)
server=vimbrel-lv2-$$-$RANDOM
jackd_pid= jalv_pid=
cleanup() {
  [[ -n $jalv_pid ]] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
  [[ -n $jackd_pid ]] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/jalv.log ]] && tail -5 "$work/jalv.log" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
jackd --no-realtime -n "$server" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start"

# jalv reads commands from its standard input: one that never ends.
LV2_PATH=$work/prefix/lib/lv2 jalv -x -n vimbrel-jalv "$uri" </dev/zero >"$work/jalv.log" 2>&1 &
jalv_pid=$!
for _ in $(seq 50); do jack_lsp | grep -qx 'vimbrel-jalv:out' && break; sleep 0.1; done
jack_lsp | grep -qx 'vimbrel-jalv:out' || fail "jalv did not load the plug-in"

# The loudest sample of a recording of `seconds` from the plug-in's output.
peak() {
  jack_rec -f "$work/take.wav" -d "$1" vimbrel-jalv:out >/dev/null 2>&1
  /usr/bin/python3 - "$work/take.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
frames = w.readframes(n)
print(max((abs(v) for v in struct.unpack("<%dh" % n, frames)), default=0))
PY
}

echo play | jack_transport >/dev/null 2>&1
rolling=$(peak 2)
echo "rolling: peak $rolling of 32767"
((rolling > 8000)) || fail "the plug-in is silent while the transport rolls (peak $rolling)"

echo stop | jack_transport >/dev/null 2>&1
sleep 1
stopped=$(peak 1)
echo "stopped: peak $stopped"
((stopped == 0)) || fail "the pattern plays on with the transport stopped (peak $stopped)"
echo PASS
