#!/usr/bin/env bash
# The real drum machine and a Link peer of our own in a private network namespace: once the drum
# machine is in the peer's session, a datagram of zero bytes is sent to every UDP port the drum
# machine holds; the session goes on: a tempo the peer sets afterwards reaches it (Save writes
# it) within two seconds, and the drum machine says once on stderr that it joined again.
# Usage: link_deaf_e2e.sh VIMBREL LINK_TEST_PEER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/link_session.sh"
enter_link_namespace "$0" "$@"
python=/usr/bin/python3
[[ -x $python ]] || python=python3

begin_link_run
start_link_peer "$2" 90
start_drum_machine "$1"
sleep 1
from=$(lines)
xdotool windowfocus --sync "$win"
xdotool key ctrl+l
await "$from" '^peers 1$' 5 || fail "the peer never saw the drum machine join"
sleep 1

# The ports of the drum machine's UDP sockets, from its descriptors and the namespace's table.
ports=$("$python" - "$pid" <<'PY'
import os, sys
pid = sys.argv[1]
inodes = set()
for fd in os.listdir(f"/proc/{pid}/fd"):
    try:
        link = os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        continue
    if link.startswith("socket:["):
        inodes.add(link[8:-1])
ports = set()
with open(f"/proc/{pid}/net/udp") as table:
    next(table)
    for row in table:
        fields = row.split()
        if fields[9] in inodes:
            ports.add(int(fields[1].split(":")[1], 16))
print(" ".join(str(p) for p in sorted(ports)))
PY
)
[[ -n $ports ]] || fail "the drum machine holds no UDP socket with Link on"
echo "the drum machine's UDP ports: $ports"
"$python" - $ports <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for port in sys.argv[1:]:
    s.sendto(b"", ("127.0.0.1", int(port)))
PY

# Long enough for a session that no longer hears to lose its peer (five seconds without a
# word); then the peer's new tempo has two seconds to arrive.
sleep 6
tell tempo 133
sleep 2
# Save writes the tempo the drum machine plays at.
save_as "$work/after.seq"
grep -qE $'^bpm = 133(\\.0+)? ?\r$' "$work/after.seq" ||
  fail "the peer's tempo did not reach the drum machine after the empty datagrams: Save wrote $(grep bpm "$work/after.seq")"
(($(grep -c "joined it again" "$work/app.log") == 1)) || fail "the drum machine did not join again exactly once"
tell quit
echo "PASS"
