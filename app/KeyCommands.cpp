// The keyboard commands: space toggles layout editing, back-quote fetches the placements, Control+L
// and Control+J choose the clock that leads.
#include "app/KeyCommands.h"

#include "app/LeadChoice.h"
#include "output/OutputScheduler.h"
#include "platform/panel/Panel.h"

int layoutEditing = 0;

namespace {
constexpr int kSpace = 32;
constexpr int kBackQuote = 96;
constexpr unsigned kPlacementCapacity = 2048;
}  // namespace

void onPanelKey(void* user, int repeat, int character, std::uint32_t modifiers) {
  if (repeat != 0) return;
  const PnHandle panel = *static_cast<PnHandle*>(user);
  // Control and a source's letter: that clock leads (Control+L Link, Control+J the JACK transport).
  if ((modifiers & kPnControl) != 0 && leadKey(character)) return;
  switch (character & 0xFF) {
    case kSpace:
      layoutEditing = layoutEditing == 0 ? 1 : 0;
      // Entering the editor silences the ring; leaving it brings the scheduler back in step.
      pauseOutput(layoutEditing);
      PnEditLayout(panel, layoutEditing);
      break;
    case kBackQuote: {
      // Fetches where the user has moved the controls; nothing further uses them yet.
      PnPlacement placements[kPlacementCapacity];
      PnEditGetPlacement(panel, kPlacementCapacity, placements);
      break;
    }
    default:
      break;
  }
}
