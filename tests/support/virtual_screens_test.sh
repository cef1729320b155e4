#!/usr/bin/env bash
# Eight virtual screens started at the same moment, while other screens come and go: each
# command runs on a display of its own that answers.
# Usage: virtual_screens_test.sh [WRAPPER] (default: virtual_screen.sh beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wrapper=${1:-$here/virtual_screen.sh}
work=$(mktemp -d)
churn_pid=""
cleanup() {
  [[ -n "$churn_pid" ]] && kill "$churn_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Other desktops meanwhile: screens that start and stop over and over.
(while :; do "$here/virtual_screen.sh" 640x480x24 sleep 0.2 || true; done) &
churn_pid=$!

pids=()
for i in $(seq 8); do
  "$wrapper" 640x480x24 sh -c 'xdotool getdisplaygeometry >/dev/null && echo "$DISPLAY" &&
                               sleep 1 && xdotool getdisplaygeometry >/dev/null' \
    >"$work/$i.out" 2>"$work/$i.err" &
  pids+=($!)
done
failed=0
for i in $(seq 8); do
  wait "${pids[$((i - 1))]}" || { failed=1; echo "screen $i failed: $(cat "$work/$i.err")" >&2; }
done
((failed == 0)) || exit 1
displays=$(cat "$work"/*.out | sort -u | wc -l)
[[ $displays -eq 8 ]] || { echo "FAIL: $displays displays for 8 screens" >&2; exit 1; }
echo PASS
