# Sourced by the end-to-end scripts that run the drum machine: a work folder of the test's own
# (kept with KEEP=1), the program ($pid, once started) ended at exit, then whatever the script's
# more_cleanup ends, and fail, which shows what the program said (its log in $work/app.log).
work=$(mktemp -d)
pid=""
pid_signal=TERM # the signal that ends the program at exit
cleanup() {
  [[ -n "$pid" ]] && kill "-$pid_signal" "$pid" 2>/dev/null || true
  if declare -F more_cleanup >/dev/null; then more_cleanup; fi
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- the drum machine said:" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}
# The system Python carries the X library; a user's own Python may not.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
