# What the scripts that drive the drum machine through AT-SPI share: the failures gathered, the
# waiting, the program's accessible tree, its X windows, the keys and the dialogs' typing.
# A script sets `pid` (the program's process id) before it asks for the tree.
import os
import re
import subprocess
import time

import pyatspi

pid = None
failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def wait_for(seconds, probe):
    until = time.time() + seconds
    while time.time() < until:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def x_window(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def keys(*names, title="Vimbrel 2 - The Sequencer"):
    win = wait_for(10, lambda: x_window(title))
    if not check(win, "no window %r for the keys %s" % (title, names)):
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "--delay", "40"] + list(names), check=True)
    time.sleep(0.3)


def type_into(title, text):
    win = wait_for(10, lambda: x_window(title))
    if not check(win, "no %r dialog appeared" % title):
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
    time.sleep(0.4)
    subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)


def file_text(path):
    if not wait_for(10, lambda: os.path.exists(path) and os.path.getsize(path) > 0):
        return ""
    time.sleep(0.2)
    with open(path, encoding="ascii", newline="") as f:
        return f.read()
