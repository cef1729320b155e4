// Play and stop from the window's transport strip and its keys.
#include "app/TransportCommands.h"

#include "app/LeadChoice.h"
#include "output/Transport.h"
#include "platform/panel/Panel.h"

void onPanelTransport(void* user, int command) {
  const PnHandle panel = *static_cast<PnHandle*>(user);
  // The leading clock hears of it first: on the live path the render thread
  // may begin a cycle as soon as the sound comes back, and a start that waits
  // for a shared session's bar must be known by then, or that cycle would
  // sound at the old place.
  shareLeadTransport(command);
  switch (command) {
    case kPnPlay:
      playOutput();
      break;
    case kPnStop:
      stopOutput();
      break;
    case kPnPlayFromTop:
      playOutputFromTop();
      break;
    default:
      break;
  }
  PnShowTransport(panel, outputPlaying() ? 1 : 0);
}
