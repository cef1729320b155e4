// Play and stop from the window's transport strip and its keys.
#include "app/TransportCommands.h"

#include "app/LeadChoice.h"
#include "output/Transport.h"
#include "platform/panel/Panel.h"

void onPanelTransport(void* user, int command) {
  const PnHandle panel = *static_cast<PnHandle*>(user);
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
  shareLeadTransport(command);
  PnShowTransport(panel, outputPlaying() ? 1 : 0);
}
