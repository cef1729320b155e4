# The drum machine as a screen reader and a keyboard user meet it, driven through AT-SPI from
# outside the program: values read and set, steps toggled, buttons pressed, the focus walked,
# the file dialogs' suffix and starting folder, and the question before unsaved work is lost.
# Usage (from screen_reader_e2e.sh, with the program running): screen_reader.py PID WORK MODE
#   MODE "main": everything above, ending with a close that saves;
#   "discard": a change, then a close answered with Discard; "clean": a close with no change;
#   "orca": the transport's and Link's buttons pressed while Orca listens.
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

import atspi_driver
from atspi_driver import (application, check, descendants, fail, failures, file_text, keys,
                          type_into, wait_for, x_window)

pid = atspi_driver.pid = int(sys.argv[1])
work = sys.argv[2]
mode = sys.argv[3]
music = os.path.join(work, "home", "Music")


def window(title):
    app = application()
    if app is None:
        return None
    for w in app:
        if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def control(words, title="Vimbrel 2 - The Sequencer"):
    w = window(title)
    if w is None:
        return None
    for node in descendants(w):
        if node.name == words:
            return node
    return None


def focused_words():
    w = window("Vimbrel 2 - The Sequencer")
    for node in descendants(w):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node.name
    return "(nothing)"


def act(node, action):
    actions = node.queryAction()
    names = [actions.getName(i).lower() for i in range(actions.nActions)]
    if not check(action in names, "%s offers no %s action (it offers %s)" % (node.name, action, names)):
        return
    actions.doAction(names.index(action))


# What tells screen readers of the transport's and Link's news: a status object's new name,
# and a notification shown with the words (as the label it holds, and its description).
NEWS = ["object:property-change:accessible-name", "object:property-change:accessible-description",
        "object:state-changed:showing"]


def announced_while(action, seconds=2.0, kinds=None):
    """The (event, words, description) that screen readers are sent while action runs."""
    kinds = kinds or ["object:property-change:accessible-value", "object:state-changed:checked",
                      "object:property-change:accessible-description"]
    events = []

    def on_event(e):
        source = e.source
        events.append((e.type, source.name if source else None,
                       source.description if source else None))

    def run_once():
        action()
        return False

    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(300, run_once)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    return events


def status_word(words):
    """The name of the window's status object whose name is one of words, or None."""
    w = window("Vimbrel 2 - The Sequencer")
    for node in descendants(w) if w else []:
        if node.getRole() == pyatspi.ROLE_STATUS_BAR and node.name in words:
            return node.name
    return None


def told(events, words):
    """Whether a notification with these words was shown."""
    return any(e[0] == "object:state-changed:showing" and e[1] == words for e in events)


def item(text, key):
    m = re.search(r"^%s = (.*)\r$" % re.escape(key), text, re.M)
    return m.group(1).strip() if m else None


check(wait_for(20, lambda: control("Bass drum pitch A")), "the window never appeared to AT-SPI")
win = x_window("Vimbrel 2 - The Sequencer")

# ---- Closing with unsaved changes asks; Cancel, and a cancelled Save, keep the window open.


def close_and_answer(button):
    subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "close_window.py"), win],
                   check=True)
    if not check(wait_for(10, lambda: control(button, "Vimbrel 2")), "closing asked no question"):
        return
    question = window("Vimbrel 2")
    texts = [n.name for n in descendants(question)]
    check("Discard" in texts and "Cancel" in texts and "Save" in texts,
          "the question does not offer Save, Discard and Cancel: %s" % texts)
    act(control(button, "Vimbrel 2"), "press")
    time.sleep(0.5)




def main():

    # ---- Values: read and set, with their range and step, through the value interface.
    pitch = control("Bass drum pitch A").queryValue()
    check((pitch.minimumValue, pitch.maximumValue) == (0.0, 1.0), "a knob's range is not 0..1")
    check(abs(pitch.minimumIncrement - 0.02) < 1e-9, "a knob's step is not a key's 0.02")
    tempo = control("Tempo").queryValue()
    check((tempo.minimumValue, tempo.maximumValue, tempo.minimumIncrement) == (1.0, 300.0, 1.0),
          "the tempo's range and step are not 1..300 by 1")
    check(tempo.currentValue == 125.0, "the tempo does not read 125 but %r" % tempo.currentValue)
    feedback = control("Delay feedback").queryValue()
    for words, value, expected in [
        ("Bass drum pitch A", 0.25, 0.25),
        ("Bass drum pitch A", 0.5, 0.5),
        ("Silent track gain", 1.5, 1.0),  # kept within the range, as a drag would
        ("Tempo", 97.4, 97.0),  # on a whole step, as the arrows put it
        ("Delay feedback", 0.125, 0.125),
    ]:
        node = control(words).queryValue()
        node.currentValue = value
        got = wait_for(3, lambda: node.currentValue == expected)
        check(got, "%s set to %r reads %r, not %r" % (words, value, node.currentValue, expected))
    # Each value set is one change of the undo history, as the user's own edit: Control+Z twice takes
    # back the feedback and the tempo, and no more.
    keys("ctrl+z", "ctrl+z")
    check(feedback.currentValue == 0.0, "Control+Z did not take back the feedback set by AT-SPI")
    check(tempo.currentValue == 125.0, "the second Control+Z did not take back the tempo")
    check(pitch.currentValue == 0.5, "two Control+Z took back more than two changes")
    keys("ctrl+y")
    check(tempo.currentValue == 97.0, "Control+Y did not bring the tempo back")

    # ---- Values in the read-out's words: the description says what the bubble shows.
    for words, pattern in [("Master volume", r"^[-+]?\d+\.\d dB$"), ("Tempo", r"^97 BPM$"),
                           ("Bass drum pitch A", r"^\d+\.\d Hz; \d+\.\d Hz at step \d+$"),
                           ("Delay time", r"^\d+\.\d ms$"), ("Silent track gain", r" dB$")]:
        said = control(words).description
        check(re.search(pattern, said), "%s is described as %r, not in its read-out's words" %
              (words, said))

    # ---- The transport and Link: a press does what a click does, the state is in the tree, and
    # each change is told as it happens.
    transport = ("PLAYING", "STOPPED")
    check(status_word(transport) == "PLAYING", "no status object says PLAYING at the start")
    for button, state, words in [("Stop", "STOPPED", "Stopped"), ("Play", "PLAYING", "Playing"),
                                 ("Stop", "STOPPED", "Stopped"),
                                 ("Play from the top", "PLAYING", "Playing from the top"),
                                 ("Play from the top", "PLAYING", "Playing from the top")]:
        events = announced_while(lambda: act(control(button), "press"), kinds=NEWS)
        check(wait_for(3, lambda: status_word(transport) == state),
              "%s pressed left the transport %s, not %s" % (button, status_word(transport), state))
        check(told(events, words), "%s pressed was not told as %r: %s" % (button, words, events))
    events = announced_while(lambda: keys("ctrl+p"), kinds=NEWS)
    check(status_word(transport) == "STOPPED" and told(events, "Stopped") and
          any(e[:2] == ("object:property-change:accessible-name", "STOPPED") for e in events),
          "Control+P was not told: %s" % events)
    keys("ctrl+p")
    link = ("OFF", "NO PEERS")
    check(status_word(link) == "OFF", "no status object says Link is OFF")
    events = announced_while(lambda: act(control("Link"), "press"), kinds=NEWS)
    check(wait_for(3, lambda: status_word(link) == "NO PEERS") and
          told(events, "Link on, no peers"), "Link pressed was not told: %s" % events)
    events = announced_while(lambda: act(control("Link"), "press"), kinds=NEWS)
    check(wait_for(3, lambda: status_word(link) == "OFF") and told(events, "Link off"),
          "Link pressed again was not told: %s" % events)

    # ---- Actions: a step toggles, Save is pressed.
    step = control("Snare drum, step 3")
    act(step, "toggle")
    check(wait_for(3, lambda: step.getState().contains(pyatspi.STATE_CHECKED)),
          "the toggle did not turn the snare's step 3 on")
    act(control("Save sequence"), "press")
    # Typed without ".seq", the name gets it; the dialog opened in Music, not the working folder.
    type_into("Save sequence", "first")
    saved = file_text(os.path.join(music, "first.seq"))
    check(saved, "Save with a bare name wrote no Music/first.seq (there: %s, working folder: %s)" %
          (os.listdir(music) if os.path.isdir(music) else "-", os.listdir(os.getcwd())))
    if saved:
        check(item(saved, "sequence1") == "00100000000000000000000000000000",
              "the toggled step is not in the file: %s" % item(saved, "sequence1"))
        check(item(saved, "bpm") == "97.000000", "the tempo set by AT-SPI is not in the file: %s" % item(saved, "bpm"))
        check(item(saved, "pitch") is not None and item(saved, "pitch").startswith("0.500000 "),
              "the pitch set by AT-SPI is not in the file: %s" % item(saved, "pitch"))
        check(item(saved, "gain") is not None and item(saved, "gain").endswith(" 1.000000"),
              "the gain set by AT-SPI is not in the file: %s" % item(saved, "gain"))

    # ---- The keyboard: Tab walks the sections in reading order, the arrows move inside a table.
    for key, expected in [
        ("Tab", "Bass drum, step 1"),  # the grid is entered where the focus was last (nowhere yet)
        ("Right", "Bass drum, step 2"),
        ("Down", "Snare drum, step 2"),
        ("End", "Snare drum, step 32"),
        ("Tab", "Blend, step 1"),
        ("Right", "Blend, step 2"),
        ("Tab", "Bass drum on"),
        ("Down", "Snare drum on"),
        ("Tab", "Master volume"),
        ("Tab", "Tempo"),
        ("Tab", "Bass drum pitch A"),
        ("shift+Tab", "Tempo"),
        ("shift+Tab", "Master volume"),
        ("shift+Tab", "Snare drum on"),
        ("shift+Tab", "Blend, step 2"),
        ("shift+Tab", "Snare drum, step 32"),
        ("shift+Tab", "Stop"),  # round the start: the strips' buttons are the last stops
        ("shift+Tab", "Play"),
        ("shift+Tab", "Play from the top"),
        ("shift+Tab", "Link"),
        ("shift+Tab", "JACK transport"),
        ("shift+Tab", "MIDI clock in"),
        ("shift+Tab", "Save sequence"),
        ("Tab", "MIDI clock in"),
        ("Tab", "JACK transport"),
        ("Tab", "Link"),
        ("Tab", "Play from the top"),
        ("Tab", "Play"),
        ("Tab", "Stop"),
        ("Tab", "Snare drum, step 32"),
    ]:
        keys(key)
        got = focused_words()
        check(got == expected, "%s gave the focus to %r, not %r" % (key, got, expected))

    # The tempo field keeps its focus after Enter and Escape and takes typing and arrows again.
    control("Tempo").queryComponent().grabFocus()
    time.sleep(0.3)
    keys("1", "3", "0", "Return", "Up", "Escape", "Up")
    check(tempo.currentValue == 132.0, "typing, Enter, Up, Escape, Up gave the tempo %r, not 132"
          % tempo.currentValue)
    check(focused_words() == "Tempo", "the tempo field lost its focus")

    # ---- Changes are announced: a knob turned and a step toggled with the keys.
    control("Delay time").queryComponent().grabFocus()
    before = control("Delay time").description
    events = announced_while(lambda: keys("Up"))
    check(any(e[:2] == ("object:property-change:accessible-value", "Delay time") for e in events),
          "turning a knob announced nothing: %s" % events)
    # ... and its new read-out, as its description.
    check(any(e[0] == "object:property-change:accessible-description" and e[1] == "Delay time"
              and e[2] != before for e in events), "the new read-out was not told: %s" % events)
    control("Noise, step 5").queryComponent().grabFocus()
    events = announced_while(lambda: keys("Return"))
    check(any(e[0].startswith("object:state-changed:checked") and e[1] == "Noise, step 5"
              for e in events), "toggling a step announced nothing: %s" % events)
    keys("ctrl+z")

    # ---- Save somewhere else by a full path typed without ".seq"; then the Load dialog (Control+O)
    # opens in that file's folder, so a bare name finds it there.
    os.makedirs(os.path.join(work, "other"))
    keys("ctrl+s")
    type_into("Save sequence", os.path.join(work, "other", "beat"))
    beat = os.path.join(work, "other", "beat.seq")
    text = file_text(beat)
    check(item(text, "bpm") == "132.000000", "Control+S did not save the tempo to other/beat.seq")
    with open(beat, "w", encoding="ascii", newline="") as f:
        f.write(text.replace("bpm = 132.000000", "bpm = 133.000000"))
    keys("ctrl+o")
    type_into("Load sequence", "beat.seq")
    check(wait_for(5, lambda: tempo.currentValue == 133.0),
          "the Load dialog did not open in the last file's folder (tempo %r)" % tempo.currentValue)


    act(control("Noise, step 1"), "toggle")
    close_and_answer("Cancel")
    check(window("Vimbrel 2 - The Sequencer") is not None, "Cancel closed the window")
    close_and_answer("Save")
    keys("Escape", title="Save sequence")  # the save dialog comes; Escape cancels it
    time.sleep(0.5)
    check(window("Vimbrel 2 - The Sequencer") is not None, "a cancelled save closed the window")
    close_and_answer("Save")
    type_into("Save sequence", os.path.join(work, "closing"))
    check(item(file_text(os.path.join(work, "closing.seq")), "sequence2") ==
          "10000000000000000000000000000000", "the save on closing did not write the change")
    # The program ends after that save: screen_reader_e2e.sh checks its status.



if mode == "main":
    main()
elif mode == "discard":
    act(control("Bass drum, step 2"), "toggle")
    close_and_answer("Discard")
elif mode == "orca":
    # Orca listens (screen_reader_e2e.sh reads what it said from its log): once it is on the
    # accessibility bus, the transport's and Link's buttons are pressed one after the other.
    check(wait_for(30, lambda: any(a is not None and a.name == "orca"
                                   for a in pyatspi.Registry.getDesktop(0))),
          "Orca never came onto the accessibility bus")
    time.sleep(2)
    for button in ["Stop", "Play", "Play from the top", "Link", "Link"]:
        act(control(button), "press")
        time.sleep(1.5)
elif mode == "clean":
    # A Load or Save since the start is not needed: nothing changed, nothing to ask.
    subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "close_window.py"), win],
                   check=True)
    time.sleep(1.5)
    check(window("Vimbrel 2") is None, "closing with no changes asked a question")

print("FAILED" if failures else "PASS", flush=True)
sys.exit(1 if failures else 0)
