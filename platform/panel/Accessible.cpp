// What screen readers are told of a control: its role, its words, its value or state.
#include "platform/panel/Accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/panel/CheckButton.h"
#include "platform/panel/Control.h"

namespace vimbrel::panel {

namespace {

QAccessible::Role roleOf(Kind kind) {
  switch (kind) {
    case Kind::Section:
      return QAccessible::Grouping;
    case Kind::Label:
      return QAccessible::StaticText;
    case Kind::Knob:
      return QAccessible::Dial;
    case Kind::Fader:
      return QAccessible::Slider;
    case Kind::CheckButton:
      return QAccessible::CheckBox;
    case Kind::Spinner:
      return QAccessible::SpinBox;
    case Kind::Oscilloscope:
      return QAccessible::Graphic;
    case Kind::Button:
      return QAccessible::Button;
  }
  return QAccessible::Client;
}

class ControlAccessible : public QAccessibleWidget {
 public:
  explicit ControlAccessible(Control* control)
      : QAccessibleWidget(control, roleOf(control->kind())), control_(control) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return control_->valueText();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (const auto* check = dynamic_cast<const CheckButton*>(control_)) {
      s.checkable = true;
      s.checked = check->shownOn();
    }
    return s;
  }

 private:
  Control* control_;
};

QAccessibleInterface* controlFactory(const QString&, QObject* object) {
  auto* control = dynamic_cast<Control*>(object);
  return control ? new ControlAccessible(control) : nullptr;
}

}  // namespace

namespace {
bool factoryInstalled = false;
}  // namespace

void installControlAccessibility() {
  if (factoryInstalled) return;
  factoryInstalled = true;
  QAccessible::installFactory(controlFactory);
}

void removeControlAccessibility() {
  if (!factoryInstalled) return;
  factoryInstalled = false;
  QAccessible::removeFactory(controlFactory);
}

}  // namespace vimbrel::panel
