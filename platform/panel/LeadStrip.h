// A strip of the title band for a clock that can lead the drum machine other than Link (the
// JACK transport, MIDI clock in): its button and its state word, left of the Link strip.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/panel/Panel.h"
#include "platform/panel/StripParts.h"

struct PnPanel;

namespace vimbrel::panel {

// As the Link strip: the strip is none of the controls and its one button is
// a stop of Tab's walk, after the controls. The button is a push button to
// screen readers with the strip's name ("JACK transport"), lit while on,
// described with its words and the state; the state's word ("OFF",
// "ROLLING") is drawn left of it, the status object "<id>State" described as
// "JACK transport off", "JACK transport on, rolling". Each change is announced.
// The first strip added sits next to Link's, each further one left of the one before.
class LeadStrip : public Strip {
 public:
  LeadStrip(PnPanel* panel, const char* id, const char* label, const char* name,
            const char* words, PnButtonHandler handler, void* user, QWidget* canvas);
  ~LeadStrip() override;
  void setState(bool on, const QString& word);
  const QString& id() const { return id_; }
  bool on() const { return on_; }
  QString stateWord() const { return on_ ? word_ : QStringLiteral("OFF"); }
  QString stateWords() const;
  QRect area() const;
  void place();

 private:
  class Button;
  QString id_, name_, words_;
  bool on_ = false;
  QString word_;
  StatusWord* state_;
  Button* button_;
};

}  // namespace vimbrel::panel
