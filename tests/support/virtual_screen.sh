#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own. Xvfb picks a free display number itself
# and writes it to a pipe (-displayfd), so that screens started at the same moment by other
# tests or other desktops never race for one number (xvfb-run -a picks from the lock files
# and can lose that race: "could not connect to display :99"). The screen is ended by its
# process id when the command ends, however it ends.
# Usage: virtual_screen.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]; the command's status is ours.
set -euo pipefail
geometry=$1
shift
dir=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
# The number and a line end come once the server takes clients; nothing if it fails.
number=""
if ! read -r -t 20 number <"$dir/display" || [[ ! "$number" =~ ^[0-9]+$ ]]; then
  echo "virtual_screen.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
