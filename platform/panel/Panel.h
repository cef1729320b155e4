// The control-panel library: one window of controls bound to the caller's variables.
//
// Every call comes from one thread, the one that calls PnAdvanceAll; the key
// and button handlers run inside PnAdvanceAll on that thread. Names and texts
// are copied before a call returns. Bound variables must outlive the panel;
// the panel reads and writes them in place.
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

// Key handler: user is the pointer given to PnCreate; repeat is non-zero when
// the key event is an auto-repeat of a held key, 0 for a fresh press; character
// is the key's character (only its low 8 bits are meaningful; 0 for keys that
// type nothing); modifiers is a bit set of the modifier keys held
// (kPnShift, kPnControl, kPnAlt, kPnMeta). Called for key presses only.
using PnKeyHandler = void (*)(void* user, int repeat, int character, std::uint32_t modifiers);
using PnButtonHandler = void (*)(void* user);

constexpr std::uint32_t kPnShift = 1u << 0;
constexpr std::uint32_t kPnControl = 1u << 1;
constexpr std::uint32_t kPnAlt = 1u << 2;
constexpr std::uint32_t kPnMeta = 1u << 3;

// Opens the window. Returns null when no window can be opened (no display can
// be reached); the reason is then printed to stderr.
PnHandle PnCreate(const char* title, PnKeyHandler keyHandler, void* user);

void PnAddSection(PnHandle panel, const char* name, const char* caption);
void PnAddLabel(PnHandle panel, const char* name, const char* text);
void PnAddKnob(PnHandle panel, const char* name, float* value);   // 0..1
void PnAddFader(PnHandle panel, const char* name, float* value);  // 0..1, top is 1
void PnAddCheckButton(PnHandle panel, const char* name, int* value);  // 1 on, 0 off
// decimals: how many digits after the point the field shows and steps by (0: whole numbers).
void PnAddSpinner(PnHandle panel, const char* name, float* value, float minimum, float maximum,
                  unsigned decimals);
void PnAddOscilloscope(PnHandle panel, const char* name);
void PnAddButton(PnHandle panel, const char* name, const char* text, PnButtonHandler handler,
                 void* user);

// Moves each named control to its rectangle; records may come in any order.
void PnPlaceControls(PnHandle panel, unsigned count, const PnPlacement* placements);

// Handles pending events of every panel. waitMilliseconds: how long to wait
// for an event when none is pending (0: never block). Returns non-zero while
// a window is open, 0 once it has been closed.
int PnAdvanceAll(int waitMilliseconds);

// Every control shows its variable again.
void PnUpdate(PnHandle panel);

// Shows count signed 16-bit samples on the named oscilloscope; the samples are
// copied before the call returns.
void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples);

// Non-zero: controls stop changing their values and can be dragged and resized; 0: back to playing.
void PnEditLayout(PnHandle panel, int on);
// Fills at most capacity records with the current rectangles; returns the count filled.
// The names point into the panel and stay valid until PnDestroy.
unsigned PnEditGetPlacement(PnHandle panel, unsigned capacity, PnPlacement* placements);

void PnDestroy(PnHandle panel);
