# A controller's knobs learned as a screen reader and a keyboard user learn them, driven through
# AT-SPI and the keys from outside the program, with a controller of our own on the JACK graph.
# Usage (from learn_e2e.sh, with the program running on its JACK server):
#   learn.py PID WORK SENDER
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

import atspi_driver
from atspi_driver import (application, check, descendants, failures, file_text, keys, type_into,
                          wait_for, x_window)

atspi_driver.pid = int(sys.argv[1])
work = sys.argv[2]
sender = sys.argv[3]
music = os.path.join(work, "home", "Music")


def anywhere(name, role=None):
    """A node of that name (and role) in any of the program's windows and menus."""
    app = application()
    for node in descendants(app) if app else []:
        try:
            if node.name == name and (role is None or node.getRole() == role):
                return node
        except Exception:
            pass
    return None


def control(words):
    return anywhere(words, None)


def actions_of(node):
    a = node.queryAction()
    return [a.getName(i) for i in range(a.nActions)]


def act(node, action):
    names = [n.lower() for n in actions_of(node)]
    if check(action.lower() in names, "%s offers no %s (it offers %s)" % (node.name, action, names)):
        node.queryAction().doAction(names.index(action.lower()))


def send(*messages):
    subprocess.run([sender] + list(messages), check=True, timeout=30)


def described(words, pattern, seconds=3):
    return wait_for(seconds, lambda: re.search(pattern, control(words).description or ""))


def value_changes_while(action, words, seconds=2.0):
    """How many value changes screen readers are told of the named control while action runs."""
    seen = []

    def on_event(e):
        if e.source is not None and e.source.name == words:
            seen.append(e.type)

    kinds = ["object:property-change:accessible-value"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(300, lambda: action() and False)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return len(seen)


def open_menu_and_choose(words, letter):
    # Screen readers meet a menu by its focus events, not in the tree: it is chosen by its letter.
    control(words).queryComponent().grabFocus()
    time.sleep(0.2)
    keys("Menu")
    keys(letter)


def main():
    check(wait_for(20, lambda: control("Delay feedback")), "the window never appeared to AT-SPI")
    feedback = control("Delay feedback")
    feedback.queryValue().currentValue = 0.5
    check(wait_for(3, lambda: feedback.queryValue().currentValue == 0.5), "the feedback is not 0.5")

    # ---- Learned through the screen readers' action: the next message binds and moves nothing.
    names = actions_of(feedback)
    check("Learn MIDI" in names and "Forget MIDI" not in names,
          "an unbound knob offers %s, not Learn MIDI alone" % names)
    act(feedback, "Learn MIDI")
    check(described("Delay feedback", "Learning MIDI\u2026$"),
          "learning is not in the description: %r" % feedback.description)
    send("B04A7F")
    check(described("Delay feedback", "MIDI: CC 74 on channel 1$"),
          "the binding is not in the description: %r" % feedback.description)
    check(feedback.queryValue().currentValue == 0.5, "the message learned moved the knob")
    check("Forget MIDI" in actions_of(feedback), "a bound knob offers no Forget MIDI")

    # ---- Pickup: below the value nothing moves; passing it, the controller takes over, as a hand.
    send("B04A0A", "B04A14")
    time.sleep(0.3)
    check(feedback.queryValue().currentValue == 0.5, "the controller moved the knob before catching it")
    told = value_changes_while(lambda: send("B04A64", "B04A7F"), "Delay feedback")
    check(wait_for(3, lambda: feedback.queryValue().currentValue == 1.0),
          "the controller at 127 left the feedback at %r" % feedback.queryValue().currentValue)
    check(told >= 1, "the controller's moves were not told to screen readers")
    keys("ctrl+z")
    check(wait_for(3, lambda: feedback.queryValue().currentValue == 0.5),
          "one Control+Z did not take back the controller's run: %r" % feedback.queryValue().currentValue)
    keys("ctrl+y")
    check(wait_for(3, lambda: feedback.queryValue().currentValue == 1.0), "Control+Y did not redo it")

    # ---- Learned by the key on the focused knob.
    delay = control("Delay time")
    delay.queryComponent().grabFocus()
    check(wait_for(3, lambda: delay.getState().contains(pyatspi.STATE_FOCUSED)), "Delay time took no focus")
    keys("ctrl+k")
    check(described("Delay time", "Learning MIDI\u2026$"), "Control+K did not learn: %r" % delay.description)
    send("B04B00")
    check(described("Delay time", "MIDI: CC 75 on channel 1$"), "CC 75 not bound: %r" % delay.description)
    send("B04B00", "B04B7F")
    check(wait_for(3, lambda: delay.queryValue().currentValue == 1.0),
          "the controller did not move the delay: %r" % delay.queryValue().currentValue)

    # ---- A pad learned for the strip's Stop presses it.
    stop = anywhere("Stop", pyatspi.ROLE_PUSH_BUTTON)
    act(stop, "Learn MIDI")
    check(described("Stop", "MIDI: note|Learning MIDI…$"), "Stop is not learning: %r" % stop.description)
    send("993C64")
    check(described("Stop", r"MIDI: note 60 \(C4\) on channel 10$"),
          "the pad is not bound to Stop: %r" % stop.description)
    check(anywhere("PLAYING", pyatspi.ROLE_STATUS_BAR), "learning the pad pressed Stop")
    send("993C64")
    check(wait_for(3, lambda: anywhere("STOPPED", pyatspi.ROLE_STATUS_BAR)), "the pad did not stop")

    # ---- What the controller set is saved in the .seq as a hand's move would be.
    act(control("Save sequence"), "press")
    type_into("Save sequence", "learned")
    saved = file_text(os.path.join(music, "learned.seq"))
    check(re.search(r"^feedback = 1\.000000 ?\r$", saved, re.M), "the feedback is not 1 in the file")
    check(re.search(r"^delay = 1\.000000 ?\r$", saved, re.M), "the delay is not 1 in the file")

    # ---- The map: saved from the menu, a binding forgotten, loaded back.
    open_menu_and_choose("Delay feedback", "s")
    type_into("Save MIDI map", "controls")
    mapped = file_text(os.path.join(music, "controls.midimap"))
    check(re.search(r"^feedback\s+cc\s+74\s+1\s*$", mapped, re.M) and
          re.search(r"^delay\s+cc\s+75\s+1\s*$", mapped, re.M), "the map saved is %r" % mapped)
    delay.queryComponent().grabFocus()
    keys("ctrl+shift+k")
    check(wait_for(3, lambda: "MIDI" not in (delay.description or "")),
          "Control+Shift+K did not forget: %r" % delay.description)
    # A right-click opens the same menu; Learn chosen again stops waiting.
    for expected in ["Learning MIDI\u2026$", "^[^M]*$"]:
        x, y, w, h = delay.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "3"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "l"], check=True)
        check(described("Delay time", expected), "after a right-click and L, Delay time is %r" %
              delay.description)
    open_menu_and_choose("Delay feedback", "o")
    type_into("Load MIDI map", "controls")
    check(described("Delay time", "MIDI: CC 75 on channel 1$"), "the map loaded did not bind the delay")

    # ---- A hostile map is refused whole, with its line, and the bindings stay.
    with open(os.path.join(music, "hostile.midimap"), "w") as f:
        f.write("vimbrel-midi-map 1\nfeedback cc 20 1\nbassdrum-pitchx cc 8 1\n")
    open_menu_and_choose("Delay time", "o")
    type_into("Load MIDI map", "hostile")
    box = wait_for(10, lambda: x_window("Error"))
    if check(box, "the hostile map was not refused with a message"):
        texts = " ".join(n.name for n in descendants(anywhere("Error")) if n.name)
        check("line 3" in texts and "bassdrum-pitchx" in texts, "the refusal says %r" % texts)
        subprocess.run(["xdotool", "windowfocus", "--sync", box], check=False)
        subprocess.run(["xdotool", "key", "Return"], check=True)
    check(described("Delay feedback", "MIDI: CC 74 on channel 1$"), "the refused map changed a binding")
    check(not os.listdir(os.path.join(work, "cwd")), "something was written to the working folder")


main()
sys.exit(1 if failures else 0)
