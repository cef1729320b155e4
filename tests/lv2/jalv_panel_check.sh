#!/usr/bin/env bash
# The plug-in's panel in jalv's Qt 5 and GTK 3 forms, each on a virtual screen
# and a JACK server of the test's own: the panel opens at its full size
# (960 x 241 at scale 1), not shrunk to what the host guessed, the host has
# nothing to warn about its size, and the host's keys stay the host's.
# Usage: jalv_panel_check.sh BUILD_DIR
set -euo pipefail
# On a virtual screen of its own, as every test that needs one.
if [[ -z "${VIMBREL_PANEL_SCREEN:-}" ]]; then
  exec env VIMBREL_PANEL_SCREEN=1 "$(dirname "$0")/../support/virtual_screen.sh" 1920x1080x24 \
    "$0" "$@"
fi
build=$(cd "$1" && pwd)
uri=http://vimbrel.org/plugins/vimbrel2
work=$(mktemp -d)
server=vimbrel-lv2-panel-$$-$RANDOM
jackd_pid= jalv_pid=
stop() {
  local pid=$1
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  return 0
}
cleanup() {
  stop "$jalv_pid"
  stop "$jackd_pid"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/jalv.log ]] && tail -5 "$work/jalv.log" >&2
  exit 1
}

unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS GDK_SCALE

export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
jackd --no-realtime -n "$server" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start"
mkdir "$work/lv2"
ln -s "$build/vimbrel.lv2" "$work/lv2/vimbrel.lv2"

for form in qt5 gtk3; do
  LV2_PATH=$work/lv2 "jalv.$form" "$uri" </dev/null >"$work/jalv.log" 2>&1 &
  jalv_pid=$!
  size=
  for _ in $(seq 150); do
    window=$(xdotool search --name '^Vimbrel 2 - The Sequencer$' 2>/dev/null | head -1 || true)
    if [[ -n $window ]]; then
      size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')
      [[ $size == 960x241 ]] && break
    fi
    sleep 0.1
  done
  # Once shown, the host has laid out its window: the size it keeps.
  if [[ -n $window ]]; then
    sleep 2
    size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')
  fi
  [[ $size == 960x241 ]] || fail "jalv.$form shows the panel at ${size:-no size}, not 960x241"
  if grep -i 'min size\|natural size' "$work/jalv.log"; then fail "jalv.$form warns about the panel's size"; fi
  echo "jalv.$form: the panel at $size"
  # Ctrl+Q while the panel has the focus is the host's, not the panel's: the
  # panel stays open, and jalv's Qt 5 form, which takes the key handed on to
  # its window, quits. (Its GTK 3 form reads keys through XInput 2 alone and
  # never hears a key handed on.)
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+q
  quit=no
  for _ in $(seq 50); do kill -0 "$jalv_pid" 2>/dev/null || { quit=yes; break; }; sleep 0.1; done
  if [[ $form == qt5 ]]; then
    [[ $quit == yes ]] || fail "jalv.qt5 did not hear Ctrl+Q pressed in the panel"
    wait "$jalv_pid" 2>/dev/null || true
  else
    [[ $quit == no ]] || fail "jalv.gtk3 ended"
    xdotool search --onlyvisible --name '^Vimbrel 2 - The Sequencer$' >/dev/null ||
      fail "Ctrl+Q closed the panel inside jalv.$form"
    stop "$jalv_pid"
  fi
  echo "jalv.$form: Ctrl+Q in the panel is the host's"
  jalv_pid=
done
echo PASS
