# Presses the named push button of the program with process id PID through AT-SPI, as a
# screen reader does, and waits until the named status object reads STATE.
# Usage: press.py PID BUTTON STATE
import sys
import time

import pyatspi

pid, button, state = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def nodes(node):
    for child in node:
        if child is not None:
            yield child
            yield from nodes(child)


def find(role, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            for node in nodes(app):
                if node.getRole() == role and node.name == name:
                    return node
    return None


until = time.time() + 20
target = None
while target is None and time.time() < until:
    target = find(pyatspi.ROLE_PUSH_BUTTON, button)
    time.sleep(0.2)
if target is None:
    sys.exit("no push button %r" % button)
actions = target.queryAction()
names = [actions.getName(i).lower() for i in range(actions.nActions)]
if "press" not in names:
    sys.exit("%r offers no press (it offers %s)" % (button, names))
actions.doAction(names.index("press"))
until = time.time() + 5
while time.time() < until:
    if find(pyatspi.ROLE_STATUS_BAR, state) is not None:
        sys.exit(0)
    time.sleep(0.1)
sys.exit("%r pressed: no status object reads %s" % (button, state))
