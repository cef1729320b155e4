#!/usr/bin/env bash
# The real drum machine on a virtual screen with SDL's disk audio driver: it starts and plays the
# render tool's samples, a click on a grid cell is heard, Save through the real dialog writes the
# file, the keyboard alone toggles steps, undoes and saves, and closing the window with nothing
# left unsaved ends the program with status 0, without a question.
# Usage (on a virtual screen, tests/support/virtual_screen.sh): drum_machine_e2e.sh VIMBREL VIMBREL_RENDER
set -euo pipefail
app=$1
render=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/app_run.sh"

export QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw"

"$app" >"$work/app.log" 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vimbrel 2 - The Sequencer$' | head -n 1) ||
  fail "no window appeared"
# Let it play a good second first (the disk driver writes what it plays as it plays it).
for _ in $(seq 100); do
  (($(stat -c %s "$work/played.raw" 2>/dev/null || echo 0) >= 2 * 44100 * 12 / 10)) && break
  sleep 0.1
done

# The noise track's cell of step 2 ("seq2-02": x 60, y 80, 24 x 12).
xdotool mousemove --window "$win" 72 86 click 1
clickedAt=$(($(stat -c %s "$work/played.raw") / 2))
# The cell is heard when the clock next reaches step 2: within one turn of the pattern (3.84 s).
sleep 4.5

# Types PATH into the Save dialog that has just been asked for and waits for the file;
# WHAT says what failed if no dialog appears.
save_as() { # PATH WHAT
  local dialog
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save sequence$' | head -n 1) ||
    fail "$2 opened no dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 10 "$1"
  xdotool key Return
  for _ in $(seq 50); do [[ -s "$1" ]] && break; sleep 0.1; done
  [[ -s "$1" ]] || fail "$2 wrote no file"
}

# Save ("btnSave": x 892, y 188, 52 x 24) through the real dialog.
xdotool mousemove --window "$win" 918 200 click 1
save_as "$work/beat.seq" "the click on Save"
grep -q $'^sequence2 = 00100000000000000000000000000000\r$' "$work/beat.seq" ||
  fail "the saved file lacks the clicked cell: $(grep sequence2 "$work/beat.seq")"
sleep 0.5

# The keyboard alone. Save kept the focus, so Tab goes on through the MIDI clock's, JACK,
# Link and transport buttons (six stops) round to the grid, at the cell clicked last (the
# noise's step 3); Home and Up twice reach the bass drum's step 1: Enter turns it off, Down and
# Enter the snare's on, Control+Z takes the snare's back; Shift+Tab seven times goes round back
# to Save, and Enter presses it.
xdotool windowfocus --sync "$win"
sleep 0.3
xdotool key --delay 30 Tab Tab Tab Tab Tab Tab Tab Home Up Up Return Down Return ctrl+z \
  shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return
save_as "$work/keys.seq" "Enter on the focused Save button"
grep -q $'^sequence0 = 00001000100010001000100010001001\r$' "$work/keys.seq" ||
  fail "Enter did not toggle the first step: $(grep sequence0 "$work/keys.seq")"
grep -q $'^sequence1 = 00000000000000000000000000000000\r$' "$work/keys.seq" ||
  fail "Control+Z did not undo the snare's step: $(grep sequence1 "$work/keys.seq")"
sleep 0.5

"$python" "$here/close_window.py" "$win"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "closing the window did not end the program"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"

# What was played: a quarter second of the ring's zeros, then exactly the render tool's samples
# until the click is heard.
head -c 22050 /dev/zero >"$work/expected.raw"
"$render" --blocks 400 --output - >>"$work/expected.raw"
played=$(($(stat -c %s "$work/played.raw") / 2))
# cmp names the first byte that differs (from 1), or says which file ended first.
comparison=$(cmp "$work/expected.raw" "$work/played.raw" 2>&1 || true)
firstDifference=$(sed -n 's/.* differ: byte \([0-9]*\).*/\1/p' <<<"$comparison")
echo "cmp: $comparison"
[[ -n "$firstDifference" ]] || fail "the recording never departs from the default pattern (played $played samples)"
differsAt=$(((firstDifference - 1) / 2))
echo "played $played samples; clicked at about sample $clickedAt; first change heard at sample $differsAt"
((differsAt >= clickedAt)) || fail "the recording departs from the render before the click"
((differsAt <= clickedAt + 44100 * 43 / 10)) || fail "the click was not heard within a turn of the pattern"
echo "PASS"
