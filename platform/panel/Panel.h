// The control-panel library: one window of controls bound to the caller's variables.
//
// Every call but PnWake comes from one thread, the one that calls PnAdvanceAll; the key
// and button handlers run inside PnAdvanceAll on that thread. Names and texts
// are copied before a call returns. Bound variables must outlive the panel;
// the panel reads and writes them in place.
//
// Controls write their variable only when the user changes them: showing a
// control (its first show, PnUpdate) never writes the variable back, so a value
// loaded from a file (a tempo of 120.3, a knob at 1.5) stays exactly as loaded
// until the user moves that control. A value outside a control's range is shown
// clamped; the user's edits stay within the range (knobs and faders 0..1, a
// spinner its minimum..maximum).
//
// Built on Qt 6 Widgets (platform/panel/PanelWidgets.h lists the files inside); the
// controls are QWidgets named after their controls.
#pragma once

#include <cstdint>

struct PnPanel;
using PnHandle = PnPanel*;

// A control's name and rectangle in panel pixels (device-independent), x and y the top-left corner.
struct PnPlacement {
  const char* name;
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
};

// Key handler, called once for every key pressed while the window has the keyboard
// (not for releases; also for the modifier keys themselves, with character 0).
//   user:      the pointer given to PnCreate.
//   repeat:    non-zero when the press is an auto-repeat of a key held down, 0 for a
//              fresh press; a held space bar thus gives one 0 and then only 1s.
//   character: what the key types, as a Latin-1 code 0..255 (32 for space, 96 for the
//              back-quote, 13 for Enter); with Control held, the key's own character
//              ('q' for Control+Q); 0 for keys that type nothing or type a character
//              beyond Latin-1. Only the low 8 bits are ever set.
//   modifiers: the modifier keys held, a bit set of kPnShift, kPnControl, kPnAlt, kPnMeta.
// Every key press comes here first, before any control or the panel acts on it.
// Space and back-quote come here alone, whatever control has the focus: no control
// acts on them. Every other key then goes to the control with the keyboard focus
// and, when that control does not take it, to the panel's own keys. Control+Q closes
// the window; Control+Z undoes, Control+Shift+Z and Control+Y redo (see PnUpdate).
//
// The keyboard: Tab and Shift+Tab walk the window in reading order (round at the
// ends; the focus is shown by a ring when it came by the keyboard): the sections (a
// framed area, or a control outside every frame) row by row from the top, each row
// from the left, and inside a section its knobs, faders, check buttons, spinners and
// buttons in reading order too. Like controls of a section (same kind and size) that
// fill a whole grid of at least four cells are a table, one stop of the walk, entered
// at the cell focused last: in a table of check buttons (the step grid) the arrows
// move between rows and columns, in a table of knobs or faders Left/Right (and
// Home/End) move along the row and Up/Down keep changing the value. A click on a
// knob, fader, check button or button gives it the focus without the ring. The
// window opens with nothing focused. A focused knob or fader: Up/Right and
// Down/Left step as a wheel notch, PageUp/PageDown by 0.1. A focused check button
// toggles with Enter; a focused button is pressed by Enter. A focused spinner is
// being typed into (its keys below).
//
// Screen readers can act as well as read: a knob, fader or spinner offers its
// value (read, set, minimum, maximum, step), a check button a toggle and a button
// a press; what they set is written as the user's own edit, one change each in the
// undo history.
//
// Undo: the panel keeps the user's last 1000 changes. One change is a press to its
// release (a knob or fader drag, a step toggled or a drag across steps, an arrow of a
// spinner held, a control moved or resized in layout editing), a run of wheel notches
// or of arrow keys on one control with less than a second between them, a typed
// value taken, or a PnUpdate. Undo and redo write the variables back bit for bit as
// they were, and show them (a knob's or fader's read-out shows the value restored).
// While a spinner holds typed text, Control+Z first drops the text. A new change
// drops what had been undone. Nothing clears the history.
using PnKeyHandler = void (*)(void* user, int repeat, int character, std::uint32_t modifiers);
using PnButtonHandler = void (*)(void* user);

constexpr std::uint32_t kPnShift = 1u << 0;
constexpr std::uint32_t kPnControl = 1u << 1;
constexpr std::uint32_t kPnAlt = 1u << 2;
constexpr std::uint32_t kPnMeta = 1u << 3;

// Makes the window, titled title; it is shown by the first PnAdvanceAll. When no
// QApplication exists, makes one whose only argument is the program's name, so
// the command line (Qt's own options too) changes nothing; QT_QPA_PLATFORM in the
// environment is obeyed. Returns null when no window can be opened, after printing
// one sentence to stderr that names the display that is missing or cannot be
// reached (DISPLAY, WAYLAND_DISPLAY; Qt would abort on it) and how to run on a
// virtual screen. Every other call accepts a null handle and then does nothing.
//
// While a panel exists, SIGINT, SIGTERM and SIGHUP (each unless it was ignored
// when the program started, as under nohup) close every panel's window as the
// window manager's close does: the next PnAdvanceAll returns 0. A dialog or
// message box open at that moment is dismissed first as if cancelled, so the
// command that opened it ends as on a cancel. The signal handler only writes to
// a pipe that the event loop watches.
PnHandle PnCreate(const char* title, PnKeyHandler keyHandler, void* user);

// A panel whose window lives inside another program's window, as a plug-in's
// panel in its host: parentWindow is the native handle of that window (an X11
// window id). As PnCreate otherwise, a QApplication made when the program
// has none, except that the window has no frame and no title of its own, is
// shown inside the parent by the first PnAdvanceAll, and that the program's
// signals stay its own. Null when no window can be opened or the parent is
// not a window of the display.
PnHandle PnCreateEmbedded(const char* title, std::uintptr_t parentWindow, PnKeyHandler keyHandler,
                          void* user);

// The size in pixels the window opens at (after PnPlaceControls), for a host
// that sizes the window it holds the panel in.
void PnGetOpeningSize(PnHandle panel, int* width, int* height);
// For a panel inside another program's window, once its controls are placed:
// its native window takes the opening size at once, with that as its
// smallest size, before the panel is shown. A host sizes the window it holds
// the panel in from these (suil's wrappers read the X11 window's size and
// size hints while the plug-in's panel is being made), and a panel shrunk
// below them cannot show its controls readably.
void PnSettleEmbeddedSize(PnHandle panel);
// The native handle of the panel's window (an X11 window id), 0 for none.
std::uintptr_t PnNativeWindow(PnHandle panel);

// The window's icon: the desktop theme's icon of that name when one is
// installed, else the PNG image given (size bytes; may be null). The name is
// also taken as the desktop entry's (name.desktop), through which Wayland
// desktops show the icon.
void PnSetIcon(PnHandle panel, const char* name, const unsigned char* png, unsigned size);

// Shows a short line of text in a small box over the oscilloscope's lower edge
// (or the window's bottom), in place of the one before; it takes no input and
// hides no control's handling. Null or empty hides it.
void PnShowNotice(PnHandle panel, const char* text);

// A framed area with its caption at the top left; drawn beneath the other controls.
void PnAddSection(PnHandle panel, const char* name, const char* caption);
// A line of text, centred in its rectangle.
void PnAddLabel(PnHandle panel, const char* name, const char* text);
// A rotary knob over 0..1: drag up or down (160 pixels for the whole range, ten
// times finer with Shift), turn the mouse wheel (0.02 a notch, 0.002 with Shift) or
// use the keys when it has the focus; the value is shown next to it while it changes.
void PnAddKnob(PnHandle panel, const char* name, float* value);
// A vertical fader over 0..1, top is 1: drag the cap, press beside it to bring it
// there, or turn the wheel (as the knob).
void PnAddFader(PnHandle panel, const char* name, float* value);
// A lit push button: 1 on, 0 off (any non-zero value shows on). A press toggles it;
// dragging on from it sets the buttons passed over to the same state. A name that
// ends in "-NN" (a step number) tints the unlit button by its group of four steps.
void PnAddCheckButton(PnHandle panel, const char* name, int* value);
// A number field: up and down arrows at its right (held: repeating), the wheel and
// the Up/Down keys step by one step, ten with Shift (PageUp/PageDown: ten); drag on
// the number for a step every 4 pixels; click the number to type one, Enter or a
// click elsewhere takes it, Escape drops it and shows the value again; after either
// the field keeps the focus and takes the next number or arrow. As in a
// standard number field, a keystroke that would leave the range or the field's
// decimals is refused ("92.5" in a whole-number field up to 300 gives 92, "400"
// gives 40), and a text that is only the beginning of a number in range (nothing
// typed, a lower bound's first digits) takes nothing. The value is kept within
// minimum..maximum. decimals: how many digits after the point the field shows, and
// the step: 10 to the power -decimals (0: whole numbers, step 1). Steps land on
// whole steps: from 120.3, up gives 121 and down 120.
void PnAddSpinner(PnHandle panel, const char* name, float* value, float minimum, float maximum,
                  unsigned decimals);
// A screen that draws the latest block streamed to it (PnOscilloscopeStream).
void PnAddOscilloscope(PnHandle panel, const char* name);
// A push button showing text; a click (press and release on it) calls handler(user).
void PnAddButton(PnHandle panel, const char* name, const char* text, PnButtonHandler handler,
                 void* user);

// Words for the named control: its tooltip and the name a screen reader reads
// for it. The panel makes none of its own; controls without words have none.
// Screen readers are also told each control's role (dial, slider, check box, spin
// box, button, text, group, graphic), a check button's state, and the value of a
// knob, fader or spinner as its read-out words it.
void PnDescribe(PnHandle panel, const char* name, const char* text);
// A spinner whose bound value lies beyond its range because something outside
// the panel set it there (a session's tempo the field cannot hold): its number
// is drawn dimmed at the range's end, and `words` ("400 BPM, the Link
// session's tempo") are its value's words for screen readers. Null: drawn and
// read as usual again. Other controls ignore it.
void PnShowBeyond(PnHandle panel, const char* name, const char* words);
// How the value read-out next to the named knob, fader or spinner words its
// value v (as shown, so within the control's range): scale x v, or with
// decibels non-zero 20 log10(scale x v) with a sign ("-inf" at 0), rounded to
// decimals digits, then a space and unit when unit is not empty ("+6.0 dB",
// "312.5 ms"). Without it a knob or fader shows v itself to three decimals
// and a spinner shows no read-out.
void PnSetValueFormat(PnHandle panel, const char* name, float scale, int decibels,
                      unsigned decimals, const char* unit);

// The read-out of the named knob, fader or spinner worded by the caller instead:
// words(user, v, text, capacity) writes a NUL-terminated UTF-8 text of at most
// capacity bytes for the value v as shown. Called on the panel's thread whenever
// the read-out is shown or a screen reader asks; null goes back to the format.
using PnValueWords = void (*)(void* user, float value, char* text, unsigned capacity);
void PnSetValueWords(PnHandle panel, const char* name, PnValueWords words, void* user);

// A key that presses the named button as a click does, wherever the focus is
// (unless the focused control takes the key): character and modifiers as the key
// handler is told them ('o' and kPnControl for Control+O). The key handler still
// sees the key first. In a panel inside another program's window
// (PnCreateEmbedded) it does nothing: a key with Control, Alt or Meta held,
// other than undo's and redo's, is that program's and is handed on to its
// window, so that its own keys (Ctrl+S, Ctrl+Q) work while the panel has the
// focus.
void PnSetButtonKey(PnHandle panel, const char* name, int character, std::uint32_t modifiers);

// Asked when the user closes the window (the window manager's close, Alt+F4,
// Control+Q), inside PnAdvanceAll: non-zero lets the window close, 0 keeps it
// open. It may open dialogs. A termination signal closes the window without asking.
using PnCloseHandler = int (*)(void* user);
void PnSetCloseHandler(PnHandle panel, PnCloseHandler handler, void* user);

// Moves each named control to its rectangle; records may come in any order, and
// records whose name is null or names no control are skipped. The panel is then
// the bounding box of all controls from its origin (the right-most x + width by the
// lowest y + height, so the left and top margins are kept).
//
// Zoom to fit: the whole panel is drawn scaled to the window, keeping its
// proportions, centred, with the background colour in the bands beside it, and
// painted as vectors, so it is sharp at every size. Every rectangle in this
// interface and every mouse movement the controls measure (drag distances, the
// layout editor's moves) stay in panel pixels whatever the zoom. The window opens
// at the panel's size, or zoomed down to fit the screen's available area when that
// is too small (as at a scale factor of 2 on a 1366 x 768 screen); it can be made
// as small as half the panel's size.
void PnPlaceControls(PnHandle panel, unsigned count, const PnPlacement* placements);

// Handles the pending events of every panel: input, repainting, the handlers.
// waitMilliseconds: 0 never blocks; a positive value waits up to that long for an
// event when none is pending. Cheap when nothing is pending. Returns non-zero while
// a panel's window is open, 0 once it has been closed in any ordinary way (the
// window manager's close, Alt+F4, Control+Q, each as the close handler lets it,
// PnSetCloseHandler) or by a termination signal. A closed window stays closed; its
// panel and controls live on until PnDestroy.
int PnAdvanceAll(int waitMilliseconds);

// Makes a PnAdvanceAll that is waiting return at once, or the next one not wait.
// The one call that may come from any thread (an audio device's, say) while a
// panel exists; it neither blocks nor allocates. Once the last panel is
// destroyed it does nothing, so a thread that may call it must end before that.
void PnWake();

// Every control shows its variable again; nothing is written. The variables that
// differ from what their controls last showed or wrote (a Load) are one change in the
// undo history, so Control+Z brings back what they held before.
void PnUpdate(PnHandle panel);

// Shows count signed 16-bit samples (one block) on the named oscilloscope, in place
// of the block before; the samples are copied before the call returns. Only
// schedules a repaint. Blocks that come close together (two in one pass) are
// shown one after the other, 50 ms apart, so the picture moves at 20 frames a
// second. A name that is not an oscilloscope's is ignored.
void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples);

// Lights the named control as the one playing now (a lit plate behind it; a label
// shows its text dark on it) and puts out the one lit before; a null name, or one
// that names no control, puts the light out. Changes no value, and repaints only
// the two controls whose light changed.
void PnHighlight(PnHandle panel, const char* name);

// ---- Transport: play and stop, beside the controls.
// A strip of the panel's own at the top right of the band above the controls,
// not one of the controls: it has no name among them, takes no part in
// layout editing, undo or the placements, and the window keeps its size. It
// shows "PLAYING" or "STOPPED" and three buttons that screen readers know as
// push buttons "Play from the top", "Play" and "Stop" (Play lit while
// playing, Stop while stopped), whose press action is a click; the state's
// word is a status object ("transportState") of that name. The buttons are
// stops of Tab's walk (the band above the controls comes first), pressed by
// Enter; a click leaves the keyboard focus where it was. A click on a button
// or its press, Control+P (Play while stopped, Stop while playing) and
// Control+Home (Play from the top) call handler(user, command) on the panel's
// thread, inside PnAdvanceAll; the keys work wherever the focus is, unless a
// control takes them. The strip shows what PnShowTransport last said, playing
// at first; each change, and Play from the top, is announced to screen
// readers ("Playing", "Stopped", "Playing from the top") by a notification
// shown for a moment. A second call replaces the handler.
constexpr int kPnPlay = 1;
constexpr int kPnStop = 2;
constexpr int kPnPlayFromTop = 3;
using PnTransportHandler = void (*)(void* user, int command);
void PnAddTransport(PnHandle panel, PnTransportHandler handler, void* user);
// Shows the transport as playing (non-zero) or stopped.
void PnShowTransport(PnHandle panel, int playing);
// Presses one of the strip's buttons (kPnPlay, kPnStop, kPnPlayFromTop) for a
// press that came from outside the window, a controller's pad: the handler is
// called and the change announced as for a click. Nothing without a strip.
void PnPressTransport(PnHandle panel, int command);

// ---- Link: the shared tempo session, beside the transport.
// A strip of the panel's own, left of the transport strip in the band above
// the controls (at its right end when there is no transport), and like it none
// of the controls, its button a stop of Tab. It shows a "LINK" button, lit
// while on, and the state's word left of it: "OFF", or the peers while on
// ("NO PEERS", "1 PEER", "3 PEERS"). Screen readers know the button as the
// push button "Link", whose press is a click, with the state in its
// description, and the word as the status object "linkState" described as
// "Link off", "Link on, 3 peers"; each change of the state or of the peers is
// announced in those words. A click calls handler(user) on the panel's
// thread; Control+L is the key handler's to give. Off at first; the strip
// shows what PnShowLink last said.
void PnAddLink(PnHandle panel, PnButtonHandler handler, void* user);
void PnShowLink(PnHandle panel, int on, unsigned peers);
// While on, the session's tempo before the peers, for a tempo the BPM field
// cannot hold: "400 BPM \u00b7 1 PEER", described "Link on, 400 BPM, 1 peer"
// (announced as a change). 0: none, as at first.
void PnShowLinkTempo(PnHandle panel, float bpm);

// ---- Leads: the other clocks that can lead (the JACK transport, MIDI clock in), left of Link.
// Each a strip as Link's: a button with the word label ("JACK"), lit while
// on, known to screen readers as the push button `name` ("JACK transport")
// described with words and the state; the state's word left of it ("OFF",
// or what PnShowLead last said while on), the status object "<id>State"
// described as "<name> off", "<name> on, rolling". Each change is announced
// in those words. The first added sits next to Link's strip, each further
// one left of the one before; adding an id again replaces its strip. A click
// calls handler(user) on the panel's thread; the keys are the key handler's.
void PnAddLead(PnHandle panel, const char* id, const char* label, const char* name,
               const char* words, PnButtonHandler handler, void* user);
void PnShowLead(PnHandle panel, const char* id, int on, const char* word);

// ---- The file: its name and whether it has changes not saved, in the title band.
// A word of the panel's own between the window's lettering and the strips, none
// of the controls: name (a file's name without its folder; empty for none), then
// " · not saved" while unsaved is non-zero, in the accent colour; nothing for
// no name and nothing unsaved. Smaller, then shortened in the middle, when the
// band is narrow; hidden in layout editing, whose hint takes the band. Screen
// readers know it as the status object "fileState" described as "beat.seq,
// saved" or "beat.seq, changes not saved" ("New sequence, ..." without a name).
// The window's title stays as PnCreate gave it.
void PnShowFile(PnHandle panel, const char* name, int unsaved);

// ---- A controller's knobs: learning, the bindings' words, where a knob stands, its moves.
// A control that holds a value (knob, fader, check button, spinner) and the strips'
// Play, Stop, Play from the top and Link buttons can be bound to a controller's
// knob, fader or pad. Their names here are the controls' own, and "transportPlay",
// "transportStop", "transportFromTop" and "linkButton" for the strips' buttons.
//
// Once a learn handler is set, each of them has a menu (a right-click, the Menu
// key or Shift+F10 while it has the focus): "Learn MIDI", "Forget MIDI" (only while
// bound), then "Save MIDI map…" and "Load MIDI map…". Control+K on the focused one
// is "Learn MIDI", Control+Shift+K "Forget MIDI". Screen readers find the actions
// "Learn MIDI" (and "Forget MIDI" while bound) beside each one's own. Each calls
// handler(user, name, action) on the panel's thread, inside PnAdvanceAll, after
// the menu or the screen reader's request is done with, so that the handler may
// open a dialog. Without a handler none of this is there.
// Nothing here takes part in layout editing: there, no menu, key or action.
constexpr int kPnLearnMidi = 1;
constexpr int kPnForgetMidi = 2;
constexpr int kPnSaveMidiMap = 3;
constexpr int kPnLoadMidiMap = 4;
using PnLearnHandler = void (*)(void* user, const char* name, int action);
void PnSetLearnHandler(PnHandle panel, PnLearnHandler handler, void* user);

// What the named control's binding is, in words ("MIDI: CC 74 on channel 1",
// "Learning MIDI…"): shown on its own line under its tooltip and read by screen
// readers after the value in its description; bound non-zero enables "Forget
// MIDI". Null or empty words and bound 0 take the note away.
void PnSetControlNote(PnHandle panel, const char* name, const char* words, int bound);

// Where the controller bound to the named knob, fader or spinner stands while it
// has not yet caught the control's value (in the bound variable's units, as the
// control shows them): a faint second marker beside the value's own, so the user
// sees which way to turn. Screen readers are told the same after the note, in the
// value's own words ("controller at -6.0 dB, bring it up to take over"). shown 0
// takes it away; so does a move from outside, and two seconds without a new
// position (the controller left alone).
void PnShowPickup(PnHandle panel, const char* name, int shown, float value);

// A move of the named control that came from outside the window (a controller's
// knob that has caught the value): written to the bound variable bit for bit as
// given (a spinner's value too, not put on its steps; kept within the control's
// range; a check button takes 1 for non-zero), shown with its read-out, and told to
// screen readers as the user's own edit is. Moves of one control with less than a
// second between them are one change in the undo history, as a drag is; the change
// is from what the control last showed, so the variable may hold the new value
// already (the caller's engine took it first) and an undo still brings back the
// value before. Also in layout editing, since what the value drives has moved
// already. Returns non-zero when the name is a control that holds a value.
int PnMoveFromOutside(PnHandle panel, const char* name, float value);

// Non-zero: layout editing. The controls stop changing their values and show an
// outline; a press on a control selects it and a drag moves it, a drag from within
// 6 pixels of its bottom-right corner resizes it (not below 8 x 8); the arrow keys
// nudge the selected control by a panel pixel, with Shift they resize it. The panel
// grows to hold controls moved beyond it (and is zoomed to fit again). 0: back to
// playing.
void PnEditLayout(PnHandle panel, int on);
// Fills at most capacity records with the current rectangles, in the order the
// controls were added; returns the count filled. The names point into the panel
// and stay valid until PnDestroy.
unsigned PnEditGetPlacement(PnHandle panel, unsigned capacity, PnPlacement* placements);

// Closes the window and frees the panel; when the last panel goes, also the
// QApplication that PnCreate made. Not to be called from inside a handler.
void PnDestroy(PnHandle panel);
