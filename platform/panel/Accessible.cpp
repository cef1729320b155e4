// What screen readers are told of a control and may do with it: role, words, value, actions.
#include "platform/panel/Accessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

#include "platform/panel/Button.h"
#include "platform/panel/CheckButton.h"
#include "platform/panel/Control.h"
#include "platform/panel/Learning.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/Spinner.h"
#include "platform/panel/StripParts.h"
#include "platform/panel/UnitControl.h"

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

// A control as screen readers meet it: its role and words, its value to read and set
// (knob, fader, spinner), and its action (a check button's toggle, a button's press).
// What they set goes through the control as the user's own edit does.
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ControlAccessible(Control* control)
      : QAccessibleWidget(control, roleOf(control->kind())), control_(control) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface && hasValue())
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // The value as its read-out words it ("-6.0 dB", "62.0 Hz at step 5"): as the value's
  // text, and as the description too, since Qt's AT-SPI bridge passes the value on as a
  // bare number only and screen readers read the description after it.
  // A controller's binding ("MIDI: CC 74 on channel 1") follows in the description, and
  // while it has not caught the value, where it stands ("controller at -3.0 dB, bring it
  // up to take over").
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return control_->valueText();
    if (t == QAccessible::Description) {
      QString words = hasValue() ? control_->valueText() : QString();
      if (words.isEmpty()) words = QAccessibleWidget::text(t);
      // Then, while a controller has not caught the value, where it stands.
      for (const QString& more : {control_->note(), control_->pickupWords()})
        if (!more.isEmpty()) words = words.isEmpty() ? more : words + QStringLiteral(", ") + more;
      return words;
    }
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

  // The value: a knob's or fader's 0..1, a spinner's number.
  QVariant currentValue() const override {
    if (const auto* unit = dynamic_cast<const UnitControl*>(control_))
      return double(unit->shownValue());
    if (const auto* spinner = dynamic_cast<const Spinner*>(control_)) return spinner->shownNumber();
    return {};
  }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || control_->editing()) return;
    if (auto* unit = dynamic_cast<UnitControl*>(control_))
      control_->changeAsUser([&] { unit->setByUser(v); });
    else if (auto* spinner = dynamic_cast<Spinner*>(control_))
      control_->changeAsUser([&] { spinner->setFromOutside(v); });
  }
  QVariant maximumValue() const override {
    if (const auto* spinner = dynamic_cast<const Spinner*>(control_)) return spinner->maximum();
    return 1.0;
  }
  QVariant minimumValue() const override {
    if (const auto* spinner = dynamic_cast<const Spinner*>(control_)) return spinner->minimum();
    return 0.0;
  }
  QVariant minimumStepSize() const override {
    if (const auto* spinner = dynamic_cast<const Spinner*>(control_)) return spinner->step();
    return kKeyStep;
  }

  QStringList actionNames() const override {
    if (control_->editing()) return QAccessibleWidget::actionNames();
    QStringList names;
    if (control_->kind() == Kind::CheckButton) names << toggleAction();
    if (control_->kind() == Kind::Button) names << pressAction();
    names << QAccessibleWidget::actionNames();
    if (!learnName(control_->panel(), control_).empty()) {
      names << learnAction();
      if (control_->bound()) names << forgetAction();
    }
    return names;
  }
  void doAction(const QString& action) override {
    if (control_->editing()) return QAccessibleWidget::doAction(action);
    if (action == learnAction() || (action == forgetAction() && control_->bound())) {
      const std::string name = learnName(control_->panel(), control_);
      if (!name.empty())
        askLearnHandler(control_->panel(), name,
                        action == learnAction() ? kPnLearnMidi : kPnForgetMidi);
      return;
    }
    if (action == toggleAction()) {
      if (auto* check = dynamic_cast<CheckButton*>(control_))
        control_->changeAsUser([&] { check->setByUser(!check->shownOn()); });
      return;
    }
    if (action == pressAction()) {
      // Later, from the event loop: the button's command may open a dialog, and the
      // screen reader's request must be answered before that dialog's loop runs.
      if (auto* button = dynamic_cast<Button*>(control_))
        QTimer::singleShot(0, button, [button] { button->press(); });
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == learnAction()) return {QStringLiteral("Ctrl+K")};
    if (action == forgetAction()) return {QStringLiteral("Ctrl+Shift+K")};
    if (action != toggleAction() && action != pressAction())
      return QAccessibleWidget::keyBindingsForAction(action);
    // Enter on the focused control, and a button's own key (PnSetButtonKey) anywhere.
    QStringList keys{QStringLiteral("Return")};
    for (const PnPanel::ButtonKey& k : control_->panel()->buttonKeys) {
      if (k.button != control_) continue;
      QString key = QString(QChar(k.character)).toUpper();
      if (k.modifiers & kPnShift) key.prepend(QStringLiteral("Shift+"));
      if (k.modifiers & kPnAlt) key.prepend(QStringLiteral("Alt+"));
      if (k.modifiers & kPnControl) key.prepend(QStringLiteral("Ctrl+"));
      keys << key;
    }
    return keys;
  }

 private:
  static QString learnAction() { return QStringLiteral("Learn MIDI"); }
  static QString forgetAction() { return QStringLiteral("Forget MIDI"); }

  // A key's step on a knob or fader.
  static constexpr double kKeyStep = 0.02;

  bool hasValue() const {
    return dynamic_cast<const UnitControl*>(control_) || dynamic_cast<const Spinner*>(control_);
  }

  Control* control_;
};

// A strip's button (Play, Stop, Link...): a push button whose press is a click, as Qt's own
// would be, and, once it can be bound to a controller, "Learn MIDI" ("Forget MIDI" while bound).
class StripButtonAccessible : public QAccessibleWidget {
 public:
  explicit StripButtonAccessible(StripButton* button)
      : QAccessibleWidget(button, QAccessible::Button), button_(button) {}

  QStringList actionNames() const override {
    QStringList names{pressAction()};
    const std::string name = learnName(button_->panel(), button_);
    if (!name.empty()) {
      names << QStringLiteral("Learn MIDI");
      if (learnBound(button_->panel(), name)) names << QStringLiteral("Forget MIDI");
    }
    return names;
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // Later, from the event loop, as for the controls' buttons.
      QPointer<StripButton> button = button_;
      QTimer::singleShot(0, button_, [button] {
        if (button) button->click();
      });
      return;
    }
    const std::string name = learnName(button_->panel(), button_);
    if (name.empty()) return;
    if (action == QStringLiteral("Learn MIDI"))
      askLearnHandler(button_->panel(), name, kPnLearnMidi);
    else if (action == QStringLiteral("Forget MIDI") && learnBound(button_->panel(), name))
      askLearnHandler(button_->panel(), name, kPnForgetMidi);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {QStringLiteral("Return")};
    if (action == QStringLiteral("Learn MIDI")) return {QStringLiteral("Ctrl+K")};
    if (action == QStringLiteral("Forget MIDI")) return {QStringLiteral("Ctrl+Shift+K")};
    return {};
  }

 private:
  StripButton* button_;
};

// The controls, the strips' buttons, and the strips' state words (status objects) and
// announcer (a notification).
QAccessibleInterface* controlFactory(const QString&, QObject* object) {
  if (auto* control = dynamic_cast<Control*>(object)) return new ControlAccessible(control);
  if (auto* button = dynamic_cast<StripButton*>(object)) return new StripButtonAccessible(button);
  if (auto* word = dynamic_cast<StatusWord*>(object))
    return new QAccessibleWidget(word, QAccessible::StatusBar);
  if (auto* announcer = dynamic_cast<Announcer*>(object))
    return new QAccessibleWidget(announcer, QAccessible::Notification);
  return nullptr;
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
