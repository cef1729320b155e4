// Index of the Qt panel's inside: the panel record and the painted controls.
//
// Not part of the panel's interface (that is Panel.h); the panel's own sources,
// its tests and the demo tool include this file, which brings in every part.
// Every control is a QWidget child of the panel's canvas whose objectName is the
// control's name. Start with PanelRecord.h and Control.h; then:
//
//   PanelRecord   the record behind a PnHandle: window, controls, layout editing
//   PanelWindow   the top-level window and the canvas that holds the controls
//   Keys          what the key handler is told; space and back-quote go to it alone
//   FocusWalk     Tab's walk in reading order, and the tables moved in by arrows
//   ValueBubble   the read-out shown next to a control while it changes
//   ValueFormat   how a read-out words a value: plain, with a unit, in decibels
//   UndoHistory   the user's changes, undone and redone with Control+Z and Control+Y
//   Learning      binding to a controller: the learn menu, keys and words on the controls
//   Accessible    what screen readers are told and may do: role, words, value, actions
//   Look          the palette and the fonts every control paints with
//   Control       the base of every control: name, layout editing, painting
//   Section       a captioned plate that groups controls
//   Label         a line of text
//   UnitControl   what knobs and faders share: a float over 0..1
//   Knob          a dial, dragged up and down
//   Fader         a vertical slide with a cap
//   CheckButton   an int that is 0 or 1 (also the sequencer's step buttons)
//   Spinner       a number within a range: arrows, drag, wheel, typing
//   Oscilloscope  a screen drawing the latest block of samples
//   Button        a push button that calls its handler
//   StripParts    the strips' buttons, state words and the announcer of their news
//   TransportStrip the panel's own Play, Stop and Play from the top, beside the controls
//   LinkStrip     the panel's own Link button and peer count, beside the transport
//   LeadStrip     a button and state word for another clock that can lead (JACK transport, ...)
#pragma once

#include "platform/panel/Accessible.h"
#include "platform/panel/Button.h"
#include "platform/panel/CheckButton.h"
#include "platform/panel/Control.h"
#include "platform/panel/Fader.h"
#include "platform/panel/FocusWalk.h"
#include "platform/panel/Keys.h"
#include "platform/panel/Knob.h"
#include "platform/panel/Label.h"
#include "platform/panel/Learning.h"
#include "platform/panel/LeadStrip.h"
#include "platform/panel/LinkStrip.h"
#include "platform/panel/Look.h"
#include "platform/panel/Oscilloscope.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/PanelWindow.h"
#include "platform/panel/Section.h"
#include "platform/panel/Spinner.h"
#include "platform/panel/StripParts.h"
#include "platform/panel/TransportStrip.h"
#include "platform/panel/UndoHistory.h"
#include "platform/panel/UnitControl.h"
#include "platform/panel/ValueBubble.h"
#include "platform/panel/ValueFormat.h"
