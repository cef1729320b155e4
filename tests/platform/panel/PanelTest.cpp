// The Qt panel driven through Panel.h with simulated mouse, wheel and key events
// (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/panel/Panel.h"
#include "platform/panel/PanelImage.h"
#include "platform/panel/PanelWidgets.h"
#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;

namespace {

struct KeyRecord {
  void* user;
  int repeat;
  int character;
  std::uint32_t modifiers;
};
std::vector<KeyRecord> keys;
void onKey(void* user, int repeat, int character, std::uint32_t modifiers) {
  keys.push_back({user, repeat, character, modifiers});
}

std::vector<void*> clicks;
void onClick(void* user) { clicks.push_back(user); }

void wheel(QWidget* w, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF pos = QRectF(w->rect()).center();
  QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

void sendKey(QWidget* w, int key, const QString& text, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
  QApplication::sendEvent(w, &release);
}

}  // namespace

// The variables bound to the controls are the test's own members (knob, check, bpm ...).
class PanelTest : public QObject, panel_fixture::BoundValues {
  Q_OBJECT

  PnHandle panel = nullptr;
  int userTag = 0;

  template <typename T>
  T* control(const char* name) {
    auto* c = panel->canvas->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no control %s", name);
    return c;
  }

  void place(const char* name, int x, int y, int w, int h) {
    const PnPlacement p{name, x, y, w, h};
    PnPlaceControls(panel, 1, &p);
  }

 private slots:
  void init() {
    keys.clear();
    clicks.clear();
    static_cast<panel_fixture::BoundValues&>(*this) = panel_fixture::BoundValues{};
    panel = PnCreate("Panel Test", onKey, &userTag);
    QVERIFY(panel);
    panel_fixture::addTestControls(panel, *this, onClick, &clicks);
    QVERIFY(PnAdvanceAll(0));
    QVERIFY(QTest::qWaitForWindowExposed(panel->window));
    panel->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel->window));
  }

  void cleanup() {
    PnDestroy(panel);
    panel = nullptr;
  }

  void windowIsTitledAndSizedToTheControls() {
    QCOMPARE(panel->window->windowTitle(), QStringLiteral("Panel Test"));
    // Bounding box: the scope reaches x 398, the section y 208.
    QCOMPARE(panel->extent, QSize(398, 208));
    QCOMPARE(panel->window->size(), QSize(398, 208));
    QCOMPARE(panel->zoom, 1.0);
    QCOMPARE(panel->canvas->size(), QSize(398, 208));
    // As small as half the panel.
    QCOMPARE(panel->window->minimumSize(), QSize(199, 104));
  }

  void anEnlargedWindowZoomsThePanel() {
    panel->window->resize(598, 308);
    QTRY_COMPARE(panel->window->size(), QSize(598, 308));
    QCOMPARE(panel->canvas->geometry(), QRect(0, 0, 598, 308));
    // The height limits the zoom; the bands left and right are the background.
    const double zoom = 308.0 / 208.0;
    QCOMPARE(panel->zoom, zoom);
    QCOMPARE(panel->origin, QPointF((598 - 398 * zoom) / 2, 0));
    auto* k = control<Knob>("knob");
    QCOMPARE(k->placement(), QRect(12, 56, 24, 24));
    const double left = (598 - 398 * zoom) / 2;
    QCOMPARE(k->geometry(), QRect(qRound(left + 12 * zoom), qRound(56 * zoom),
                                  qRound(left + 36 * zoom) - qRound(left + 12 * zoom),
                                  qRound(80 * zoom) - qRound(56 * zoom)));
    panel->window->resize(100, 100);  // not below half the panel
    QTRY_VERIFY(panel->window->width() >= 199 && panel->window->height() >= 104);
  }

  void controlsAreChildrenNamedAfterTheirControls() {
    for (const char* name :
         {"section", "label", "knob", "fader", "check", "bpm", "scope", "button"})
      QVERIFY2(panel->canvas->findChild<QWidget*>(QString::fromLatin1(name)), name);
    QCOMPARE(control<Label>("label")->text(), QStringLiteral("Label"));
    QCOMPARE(control<Section>("section")->caption(), QStringLiteral("Section"));
    QCOMPARE(control<Button>("button")->text(), QStringLiteral("Load"));
  }

  void namesAndTextsAreCopied() {
    char name[16] = "copied";
    char text[16] = "Text";
    PnAddLabel(panel, name, text);
    std::strcpy(name, "xxxxx");
    std::strcpy(text, "yyyy");
    auto* label = control<Label>("copied");
    QCOMPARE(label->text(), QStringLiteral("Text"));
  }

  void knobDragChangesItsFloat() {
    auto* k = control<Knob>("knob");
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseMove(k, QPoint(12, 12 - 16));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(12, 12 - 16));
    QCOMPARE(knob, 0.6f);  // 160 pixels for the whole range
    QCOMPARE(k->shownValue(), 0.6f);
    // Downwards, finer with Shift.
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseMove(k, QPoint(12, 12 + 16), -1);
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(12, 12 + 16));
    QCOMPARE(knob, 0.5f);
    QTest::mousePress(k, Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 12));
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 28), k->mapToGlobal(QPointF(12, 28)),
                     Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(k, &move);
    QTest::mouseRelease(k, Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 28));
    QVERIFY(qAbs(knob - 0.49f) < 1e-6f);
    QCOMPARE(knob2, 0.25f);  // the other knob is untouched
  }

  void knobStaysWithinItsRange() {
    auto* k = control<Knob>("knob");
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseMove(k, QPoint(12, -400));
    QCOMPARE(knob, 1.0f);
    QTest::mouseMove(k, QPoint(12, 800));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(12, 800));
    QCOMPARE(knob, 0.0f);
  }

  void knobWheelSteps() {
    auto* k = control<Knob>("knob");
    wheel(k, 120);
    QCOMPARE(knob, 0.52f);
    wheel(k, -240);
    QCOMPARE(knob, float(0.52f - 0.04));
    wheel(k, 120, Qt::ShiftModifier);
    QVERIFY(qAbs(knob - 0.482f) < 1e-6f);
    QVERIFY(panel->bubble->isVisible());  // the value is shown while it changes
    QCOMPARE(panel->bubble->text(), QStringLiteral("0.482"));
  }

  void outOfRangeValuesShowClampedButStayAsLoaded() {
    knob = 1.5f;
    bpm = 120.3f;
    PnUpdate(panel);
    QCOMPARE(control<Knob>("knob")->shownValue(), 1.0f);
    QCOMPARE(control<Spinner>("bpm")->shownText(), QStringLiteral("120"));
    PnAdvanceAll(0);
    QCOMPARE(knob, 1.5f);
    QCOMPARE(bpm, 120.3f);
    bpm = 500.0f;
    PnUpdate(panel);
    QCOMPARE(control<Spinner>("bpm")->shownText(), QStringLiteral("300"));
    QCOMPARE(bpm, 500.0f);
    {
      // Beyond the range for a reason given: the end dimmed, the true value read.
      auto* s = control<Spinner>("bpm");
      const QString usual = s->valueText();
      const QImage plain = s->grab().toImage();
      PnShowBeyond(panel, "bpm", "500 BPM, a session's tempo");
      QCOMPARE(s->valueText(), QStringLiteral("500 BPM, a session's tempo"));
      QCOMPARE(s->shownText(), QStringLiteral("300"));
      QVERIFY(s->grab().toImage() != plain);
      bpm = 200.0f;  // back in the range: as usual, the words given or not
      PnUpdate(panel);
      QVERIFY(s->valueText() != QStringLiteral("500 BPM, a session's tempo"));
      bpm = 500.0f;
      PnUpdate(panel);
      PnShowBeyond(panel, "bpm", nullptr);
      QCOMPARE(s->valueText(), usual);
      QCOMPARE(s->grab().toImage(), plain);
    }
    // Turning the knob up from its top changes nothing; turning it down writes.
    wheel(control<Knob>("knob"), 120);
    QCOMPARE(knob, 1.5f);
    wheel(control<Knob>("knob"), -120);
    QCOMPARE(knob, 0.98f);
  }

  void valuesWrittenBeforeTheFirstAdvanceShow() {
    float late = 0.1f;
    PnAddKnob(panel, "late", &late);
    late = 0.75f;  // as start-up sets the bass drum after adding the controls
    PnHandle second = PnCreate("Second", onKey, nullptr);
    float v = 0.0f;
    PnAddKnob(second, "k", &v);
    v = 0.3f;
    PnAdvanceAll(0);
    QCOMPARE(second->canvas->findChild<Knob*>("k")->shownValue(), 0.3f);
    PnDestroy(second);
  }

  void faderWritesItsFloat() {
    auto* f = control<Fader>("fader");
    // The cap is at the middle; dragging it down by a quarter of its travel.
    const int capY = 1 + 9 / 2 + (101 - 9 - 2) / 2;
    QTest::mousePress(f, Qt::LeftButton, {}, QPoint(8, capY));
    QCOMPARE(fader, 0.5f);  // a press on the cap alone changes nothing
    QTest::mouseMove(f, QPoint(8, capY + 45));
    QTest::mouseRelease(f, Qt::LeftButton, {}, QPoint(8, capY + 45));
    QCOMPARE(fader, 0.0f);
    // A press near the top brings the cap there: top is 1.
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(8, 2));
    QCOMPARE(fader, 1.0f);
    wheel(f, -120);
    QCOMPARE(fader, 0.98f);
  }

  void checkButtonToggles() {
    auto* c = control<CheckButton>("check");
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(check, 1);
    QVERIFY(c->shownOn());
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(check, 0);
    QCOMPARE(check2, 0);
  }

  void dragAcrossCheckButtonsPaintsThem() {
    auto* c = control<CheckButton>("check");
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(12, 6));
    QTest::mouseMove(c, QPoint(12, 18));  // over "check2", just below
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(12, 18));
    QCOMPARE(check, 1);
    QCOMPARE(check2, 1);
  }

  void checkButtonValueShownAsLoaded() {
    check = 7;  // any non-zero value is on
    PnUpdate(panel);
    QVERIFY(control<CheckButton>("check")->shownOn());
    QCOMPARE(check, 7);
    QTest::mouseClick(control<CheckButton>("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(check, 0);
  }

  void spinnerStepsAndClamps() {
    auto* s = control<Spinner>("bpm");
    wheel(s, 120);
    QCOMPARE(bpm, 121.0f);
    wheel(s, -120, Qt::ShiftModifier);
    QCOMPARE(bpm, 111.0f);
    // The arrows: upper half up, lower half down.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(29, 2));
    QCOMPARE(bpm, 112.0f);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(29, 10));
    QCOMPARE(bpm, 111.0f);
    bpm = 299.0f;
    PnUpdate(panel);
    wheel(s, 120);
    wheel(s, 120);
    wheel(s, 120);
    QCOMPARE(bpm, 300.0f);
    bpm = 2.0f;
    PnUpdate(panel);
    wheel(s, -120, Qt::ShiftModifier);
    QCOMPARE(bpm, 1.0f);
    QCOMPARE(s->shownText(), QStringLiteral("1"));
    // A step from a loaded fraction lands on a whole number.
    bpm = 120.3f;
    PnUpdate(panel);
    wheel(s, 120);
    QCOMPARE(bpm, 121.0f);
    bpm = 120.3f;
    PnUpdate(panel);
    wheel(s, -120);
    QCOMPARE(bpm, 120.0f);
  }

  void spinnerDragOnTheNumber() {
    auto* s = control<Spinner>("bpm");
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 6));
    QTest::mouseMove(s, QPoint(10, 6 - 20));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(10, 6 - 20));
    QCOMPARE(bpm, 125.0f);
    QVERIFY(!s->hasFocus());  // a drag is not a click to type
  }

  void spinnerTypedEntry() {
    auto* s = control<Spinner>("bpm");
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 6));
    QVERIFY(s->hasFocus());
    QVERIFY(s->typing());
    QTest::keyClicks(s, QStringLiteral("95"));
    QCOMPARE(s->shownText(), QStringLiteral("95"));
    QCOMPARE(bpm, 120.0f);  // nothing taken before Enter
    QTest::keyClick(s, Qt::Key_Return);
    QCOMPARE(bpm, 95.0f);
    // The field keeps the focus and takes the next number at once, without a click.
    QVERIFY(s->hasFocus());
    QVERIFY(s->typing());
    // A digit that would go beyond the range is refused.
    QTest::keyClicks(s, QStringLiteral("999"));
    QTest::keyClick(s, Qt::Key_Enter);
    QCOMPARE(bpm, 99.0f);
    // Escape drops what was typed, and the field still takes keys.
    QTest::keyClicks(s, QStringLiteral("77"));
    QTest::keyClick(s, Qt::Key_Escape);
    QCOMPARE(bpm, 99.0f);
    QCOMPARE(s->shownText(), QStringLiteral("99"));
    QVERIFY(s->hasFocus());
    // Up and down arrows step while typing; a click elsewhere takes the typed value.
    QTest::keyClick(s, Qt::Key_Up);
    QCOMPARE(bpm, 100.0f);
    QTest::keyClicks(s, QStringLiteral("140"));
    QTest::mouseClick(control<Knob>("knob2"), Qt::LeftButton, {}, QPoint(12, 12));
    QVERIFY(!s->hasFocus());
    QCOMPARE(bpm, 140.0f);
  }

  // Typing into a number field, key by key: '\b' is Backspace, '\x1b' Escape, '\r' Enter.
  void spinnerTypingTable() {
    const struct {
      float minimum, maximum;
      unsigned decimals;
      float start;  // the variable's value, as loaded
      const char* keys;
      const char* shown;  // the field's text after the keys
      float result;       // the variable afterwards
    } cases[] = {
        {1, 300, 0, 120, "92.5", "92", 120},  // the point is refused, then "925" is too
        {1, 300, 0, 120, "92.5\r", "92", 92},
        {1, 300, 0, 120, "400\r", "40", 40},
        {1, 300, 0, 120, "3000\r", "300", 300},
        {1, 300, 0, 120, "301", "30", 120},
        {1, 300, 0, 120.3f, "0\r", "120", 120.3f},  // refused: the loaded value stays as it was
        {1, 300, 0, 120, "05", "5", 120},
        {1, 300, 0, 120, "-5", "5", 120},
        {1, 300, 0, 120, "30\b\b5\r", "5", 5},
        {1, 300, 0, 120, "9\b\b\r", "120", 120},  // nothing left: the field shows its value
        {1, 300, 0, 120, "77\x1b", "120", 120},
        {1, 300, 0, 120.3f, "\r", "120", 120.3f},
        {50, 300, 0, 120, "4", "120", 120},    // 4, 40-49 and 400-499 are all out of range
        {50, 300, 0, 120, "5\r", "120", 120},  // only the beginning of a number in range
        {1, 300, 1, 120, "92.5\r", "92.5", 92.5f},
        {1, 300, 1, 120, "92.55", "92.5", 120},
        {1, 300, 1, 120, "92,5", "92.5", 120},
        {1, 300, 1, 120, "300.5", "300.", 120},
        {1, 300, 1, 120, ".5", "5", 120},  // the point is refused: 0.1 to 0.9 are below the range
        {0, 1, 2, 0.5f, ".25\r", "0.25", 0.25f},
        {-10, 10, 0, 0, "-11\r", "-1", -1},
        {-10, 10, 0, 0, "11", "1", 0},
    };
    // Bound variables live as long as the panel; each row gets its own field.
    static float values[sizeof cases / sizeof cases[0]];
    int index = 0;
    for (const auto& c : cases) {
      const QString row = QStringLiteral("%1..%2/%3 from %4, keys \"%5\"")
                              .arg(c.minimum)
                              .arg(c.maximum)
                              .arg(c.decimals)
                              .arg(c.start)
                              .arg(QString::fromLatin1(c.keys)
                                       .replace(QLatin1Char('\b'), QLatin1String("<BS>"))
                                       .replace(QLatin1Char('\x1b'), QLatin1String("<Esc>"))
                                       .replace(QLatin1Char('\r'), QLatin1String("<Enter>")));
      float& value = values[index];
      value = c.start;
      const QByteArray name = "typed" + QByteArray::number(index++);
      PnAddSpinner(panel, name.constData(), &value, c.minimum, c.maximum, c.decimals);
      place(name.constData(), 200, 150, 40, 12);
      auto* s = control<Spinner>(name.constData());
      QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 6));
      QVERIFY2(s->typing(), qPrintable(row));
      for (const char* k = c.keys; *k; ++k) {
        if (*k == '\b')
          QTest::keyClick(s, Qt::Key_Backspace);
        else if (*k == '\x1b')
          QTest::keyClick(s, Qt::Key_Escape);
        else if (*k == '\r')
          QTest::keyClick(s, Qt::Key_Return);
        else
          QTest::keyClicks(s, QString(QLatin1Char(*k)));
      }
      QVERIFY2(s->shownText() == QLatin1String(c.shown),
               qPrintable(row + QStringLiteral(": shows ") + s->shownText()));
      QVERIFY2(value == c.result, qPrintable(row + QStringLiteral(": value ") +
                                             QString::number(double(value), 'g', 9)));
      s->clearFocus();
    }
  }

  void buttonCallsItsHandler() {
    auto* b = control<Button>("button");
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(26, 12));
    QCOMPARE(clicks.size(), std::size_t(1));
    QCOMPARE(clicks[0], static_cast<void*>(&clicks));
    // Pressed, then released outside: no click.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(26, 12));
    QTest::mouseMove(b, QPoint(200, 12));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 12));
    QCOMPARE(clicks.size(), std::size_t(1));
  }

  void updateShowsChangedVariables() {
    knob = 0.9f;
    fader = 0.1f;
    check = 1;
    bpm = 200.0f;
    QCOMPARE(control<Knob>("knob")->shownValue(), 0.5f);  // not before PnUpdate
    PnUpdate(panel);
    QCOMPARE(control<Knob>("knob")->shownValue(), 0.9f);
    QCOMPARE(control<Fader>("fader")->shownValue(), 0.1f);
    QVERIFY(control<CheckButton>("check")->shownOn());
    QCOMPARE(control<Spinner>("bpm")->shownText(), QStringLiteral("200"));
    // Nothing is written back.
    PnAdvanceAll(0);
    QCOMPARE(knob, 0.9f);
    QCOMPARE(fader, 0.1f);
    QCOMPARE(check, 1);
    QCOMPARE(bpm, 200.0f);
  }

  void placementsAreAppliedAndReadBack() {
    const PnPlacement moves[] = {{"scope", 300, 150, 200, 80},
                                 {"nonexistent", 1, 2, 3, 4},
                                 {nullptr, 5, 6, 7, 8},
                                 {"knob", 20, 30, 42, 45}};
    PnPlaceControls(panel, 4, moves);
    QCOMPARE(control<Knob>("knob")->placement(), QRect(20, 30, 42, 45));
    QCOMPARE(control<Oscilloscope>("scope")->placement(), QRect(300, 150, 200, 80));
    QCOMPARE(panel->extent, QSize(500, 230));
    PnPlacement out[16];
    const unsigned n = PnEditGetPlacement(panel, 16, out);
    QCOMPARE(n, 10u);
    const char* order[] = {"section", "label",  "knob", "knob2", "fader",
                           "check",   "check2", "bpm",  "scope", "button"};
    for (unsigned i = 0; i < n; ++i)
      QCOMPARE(QString::fromLatin1(out[i].name), QString::fromLatin1(order[i]));
    QCOMPARE(out[2].x, 20);
    QCOMPARE(out[2].y, 30);
    QCOMPARE(out[2].width, 42);
    QCOMPARE(out[2].height, 45);
    QCOMPARE(out[8].x, 300);
    QCOMPARE(out[8].width, 200);
    // Capacity is respected.
    PnPlacement few[3];
    std::memset(few, 0, sizeof few);
    QCOMPARE(PnEditGetPlacement(panel, 2, few), 2u);
    QVERIFY(few[2].name == nullptr);
    QCOMPARE(PnEditGetPlacement(panel, 0, few), 0u);
  }

  void layoutEditingMovesAndResizes() {
    PnEditLayout(panel, 1);
    auto* k = control<Knob>("knob");
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(k, QPoint(10 + 30, 10 + 7));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(10 + 30, 10 + 7));
    QCOMPARE(knob, 0.5f);  // moving the knob does not turn it
    QCOMPARE(k->placement(), QRect(42, 63, 24, 24));
    // Resize from the bottom-right corner.
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(22, 22));
    QTest::mouseMove(k, QPoint(22 + 10, 22 + 20));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(22 + 10, 22 + 20));
    QCOMPARE(k->placement(), QRect(42, 63, 34, 44));
    // Not smaller than 8 x 8.
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(32, 42));
    QTest::mouseMove(k, QPoint(-100, -100));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(-100, -100));
    QCOMPARE(k->placement(), QRect(42, 63, 8, 8));
    PnPlacement out[16];
    QCOMPARE(PnEditGetPlacement(panel, 16, out), 10u);
    QCOMPARE(QString::fromLatin1(out[2].name), QStringLiteral("knob"));
    QCOMPARE(out[2].x, 42);
    QCOMPARE(out[2].y, 63);
    QCOMPARE(out[2].width, 8);
    QCOMPARE(out[2].height, 8);
    // Values do not change while editing: wheel, check button, spinner, button, label.
    wheel(control<Knob>("knob2"), 120);
    QCOMPARE(knob2, 0.25f);
    QTest::mouseClick(control<CheckButton>("check"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(check, 0);
    wheel(control<Spinner>("bpm"), 120);
    QTest::mouseClick(control<Spinner>("bpm"), Qt::LeftButton, {}, QPoint(29, 2));
    QCOMPARE(bpm, 120.0f);
    QTest::mouseClick(control<Button>("button"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(clicks.empty());
    // Labels and sections can be moved too; not above or left of the panel.
    auto* label = control<Label>("label");
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(label, QPoint(3 - 50, 3 + 5));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(3 - 50, 3 + 5));
    QCOMPARE(label->placement(), QRect(0, 49, 24, 10));
    // Moved out beyond the window: the panel grows to hold it.
    auto* scope = control<Oscilloscope>("scope");
    QTest::mousePress(scope, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(scope, QPoint(110, 10));
    QTest::mouseRelease(scope, Qt::LeftButton, {}, QPoint(110, 10));
    QCOMPARE(scope->placement(), QRect(270, 40, 228, 100));
    QCOMPARE(panel->extent.width(), 498);
    QCOMPARE(panel->window->size(), QSize(398, 208));  // the window keeps its size
    QCOMPARE(panel->zoom, 398.0 / 498.0);              // and the whole panel fits in it
    // Back to playing: the knob turns again.
    PnEditLayout(panel, 0);
    wheel(control<Knob>("knob2"), 120);
    QCOMPARE(knob2, 0.27f);
    QCOMPARE(control<Knob>("knob")->placement(), QRect(42, 63, 8, 8));
  }

  // Resizes the window so that the panel (398 x 208) is shown at about `zoom`.
  void zoomTo(double zoom) {
    const QSize size(int(std::ceil(398 * zoom)), int(std::ceil(208 * zoom)));
    panel->window->resize(size);
    QTRY_COMPARE(panel->window->size(), size);
    QVERIFY(std::abs(panel->zoom - zoom) < 0.01);
  }

  // Where a point of the panel lies in the window.
  QPoint inWindow(QPointF panelPoint) const {
    return (panel->origin + panelPoint * panel->zoom).toPoint();
  }

  void clicksAtZoomedPositionsHitTheControlBeneath_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("half") << 0.5;
    QTest::newRow("one") << 1.0;
    QTest::newRow("2.3") << 2.3;
  }

  void clicksAtZoomedPositionsHitTheControlBeneath() {
    QFETCH(double, zoom);
    zoomTo(zoom);
    QWindow* window = panel->window->windowHandle();
    // "check2" at (100, 68, 24 x 12), just below "check": near its top edge.
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow({112, 70}));
    QCOMPARE(check2, 1);
    QCOMPARE(check, 0);
    QCOMPARE(knob, 0.5f);
    QCOMPARE(knob2, 0.25f);
    QCOMPARE(fader, 0.5f);
    QCOMPARE(bpm, 120.0f);
    // A drag measures panel pixels: 16 up is a tenth of the knob's range at any zoom.
    const QPoint start = inWindow({24, 68});  // the middle of "knob"
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, inWindow({24, 68 - 16}));
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow({24, 68 - 16}));
    QVERIFY2(std::abs(knob - 0.6f) < 0.01f, qPrintable(QString::number(knob)));
    QCOMPARE(knob2, 0.25f);
    // The spinner's upper arrow (its right 7 pixels, upper half), and Load's button.
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow({159, 58}));
    QCOMPARE(bpm, 121.0f);
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow({156, 92}));
    QCOMPARE(clicks.size(), std::size_t(1));
    // Beside the panel, in the band of background, nothing is hit.
    if (panel->origin.x() >= 2) QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(1, 70));
    QCOMPARE(check2, 1);
    QCOMPARE(check, 0);
  }

  void placementsReadBackAlikeAtEveryZoom() {
    PnPlacement before[16];
    QCOMPARE(PnEditGetPlacement(panel, 16, before), 10u);
    for (double zoom : {0.5, 2.3, 1.0}) {
      zoomTo(zoom);
      PnPlacement now[16];
      QCOMPARE(PnEditGetPlacement(panel, 16, now), 10u);
      for (unsigned i = 0; i < 10; ++i) {
        QCOMPARE(QString::fromLatin1(now[i].name), QString::fromLatin1(before[i].name));
        QCOMPARE(QRect(now[i].x, now[i].y, now[i].width, now[i].height),
                 QRect(before[i].x, before[i].y, before[i].width, before[i].height));
      }
    }
    // Layout editing at 2.3x: a drag of 23 window pixels moves the knob 10 panel pixels.
    zoomTo(2.3);
    PnEditLayout(panel, 1);
    QWindow* window = panel->window->windowHandle();
    const QPoint grab = inWindow({20, 62});
    QTest::mousePress(window, Qt::LeftButton, {}, grab);
    QTest::mouseMove(window, grab + QPoint(qRound(10 * panel->zoom), qRound(5 * panel->zoom)));
    QTest::mouseRelease(window, Qt::LeftButton, {},
                        grab + QPoint(qRound(10 * panel->zoom), qRound(5 * panel->zoom)));
    QCOMPARE(control<Knob>("knob")->placement(), QRect(22, 61, 24, 24));
    PnPlacement moved[16];
    PnEditGetPlacement(panel, 16, moved);
    QCOMPARE(QRect(moved[2].x, moved[2].y, moved[2].width, moved[2].height), QRect(22, 61, 24, 24));
    PnEditLayout(panel, 0);
    QCOMPARE(knob, 0.5f);
  }

  void theWindowOpensNoLargerThanTheScreen() {
    // A panel twice the screen's size opens zoomed down to fit the available area.
    const QRect room = panel->window->screen()->availableGeometry();
    PnHandle big = PnCreate("Big", onKey, nullptr);
    float v = 0.0f;
    PnAddKnob(big, "k", &v);
    const PnPlacement p{"k", room.width() * 2 - 24, room.height() - 24, 24, 24};
    PnPlaceControls(big, 1, &p);
    PnAdvanceAll(0);
    QVERIFY(big->window->width() <= room.width());
    QVERIFY(big->window->height() <= room.height());
    QVERIFY(big->zoom < 0.5);
    QVERIFY(big->window->minimumWidth() <= big->window->width());
    PnDestroy(big);
  }

  void highlightMarksOneControlAndRepaintsOnlyWhatChanges() {
    struct PaintCounter : QObject {
      QHash<QObject*, int> paints;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints[o];
        return false;
      }
    } counter;
    for (Control* c : panel->controls) c->installEventFilter(&counter);
    auto* label = control<Label>("label");
    auto* k = control<Knob>("knob");
    QTest::qWait(20);  // the first paints of the freshly shown window
    counter.paints.clear();
    PnHighlight(panel, "label");
    QVERIFY(label->highlighted());
    QTRY_VERIFY(counter.paints.value(label) > 0);
    PnHighlight(panel, "label");  // already lit: nothing to repaint
    PnAdvanceAll(0);
    const int labelPaints = counter.paints.value(label);
    PnHighlight(panel, "knob");
    QVERIFY(!label->highlighted());
    QVERIFY(k->highlighted());
    QTRY_VERIFY(counter.paints.value(k) > 0);
    QVERIFY(counter.paints.value(label) > labelPaints);
    // No other control was repainted (the section beneath them is, where it shows).
    for (Control* c : panel->controls)
      if (c != label && c != k && c->kind() != Kind::Section)
        QVERIFY2(counter.paints.value(c) == 0, c->name().c_str());
    QCOMPARE(knob, 0.5f);  // a mark changes no value
    PnHighlight(panel, nullptr);
    QVERIFY(!k->highlighted());
    PnHighlight(panel, "nonexistent");
    PnHighlight(nullptr, "knob");
    for (Control* c : panel->controls) c->removeEventFilter(&counter);
  }

  void keysReachTheHandler() {
    QTest::keyClick(panel->window, Qt::Key_Space, Qt::NoModifier);
    QCOMPARE(keys.size(), std::size_t(1));
    QCOMPARE(keys[0].user, static_cast<void*>(&userTag));
    QCOMPARE(keys[0].repeat, 0);
    QCOMPARE(keys[0].character, 32);
    QCOMPARE(keys[0].modifiers, 0u);
    QTest::keyClick(panel->window, Qt::Key_QuoteLeft);
    QCOMPARE(keys.back().character, 96);
    sendKey(panel->window, Qt::Key_A, QStringLiteral("A"), false, Qt::ShiftModifier);
    QCOMPARE(keys.back().character, int('A'));
    QCOMPARE(keys.back().modifiers, kPnShift);
    QTest::keyClick(panel->window, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(keys.back().character, int('q'));
    QCOMPARE(keys.back().modifiers, kPnControl | kPnAlt);
    QTest::keyClick(panel->window, Qt::Key_AsciiTilde, Qt::ShiftModifier);
    QCOMPARE(keys.back().character, 126);
    QTest::keyClick(panel->window, Qt::Key_F1);
    QCOMPARE(keys.back().character, 0);
    // Key presses only, each once; QTest also presses the modifier keys themselves
    // (Control, Alt, Shift: character 0).
    QCOMPARE(keys.size(), std::size_t(9));
  }

  void heldSpaceIsFlaggedAsRepeat() {
    sendKey(panel->window, Qt::Key_Space, QStringLiteral(" "), false);
    sendKey(panel->window, Qt::Key_Space, QStringLiteral(" "), true);
    sendKey(panel->window, Qt::Key_Space, QStringLiteral(" "), true);
    QCOMPARE(keys.size(), std::size_t(3));
    QCOMPARE(keys[0].repeat, 0);
    QCOMPARE(keys[1].repeat, 1);
    QCOMPARE(keys[2].repeat, 1);
  }

  void keysAreNotEatenByControls() {
    // A clicked check button takes the keyboard focus, without showing it.
    QTest::mouseClick(control<CheckButton>("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(check, 1);
    QCOMPARE(QApplication::focusWidget(), control<CheckButton>("check"));
    QVERIFY(!control<CheckButton>("check")->focusVisible());
    // Focused or not, space goes to the handler and toggles nothing.
    QTest::keyClick(panel->window->windowHandle(), Qt::Key_Space);
    QCOMPARE(check, 1);
    QCOMPARE(keys.back().character, 32);
    sendKey(control<CheckButton>("check"), Qt::Key_Space, QStringLiteral(" "));
    QCOMPARE(check, 1);
    QCOMPARE(keys.back().character, 32);
    // A spinner being typed into: space and back-quote still reach the handler.
    auto* s = control<Spinner>("bpm");
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 6));
    QVERIFY(s->hasFocus());
    keys.clear();
    QTest::keyClick(panel->window->windowHandle(),
                    Qt::Key_Space);  // through the window, to the focus
    QTest::keyClick(s, Qt::Key_QuoteLeft);
    QCOMPARE(keys.size(), std::size_t(2));
    QCOMPARE(keys[0].character, 32);
    QCOMPARE(keys[1].character, 96);
    QCOMPARE(s->shownText(), QStringLiteral("120"));
    // Digits go into the field, after the handler has seen them, as every other key.
    QTest::keyClicks(s, QStringLiteral("9"));
    QTest::keyClick(s, Qt::Key_X);
    QCOMPARE(keys.size(), std::size_t(4));
    QCOMPARE(keys[2].character, int('9'));
    QCOMPARE(keys[3].character, int('x'));
    QCOMPARE(s->shownText(), QStringLiteral("9"));
    QCOMPARE(bpm, 120.0f);
  }

  void spaceTogglesEditingFromTheHandler() {
    // The application's use: the handler switches layout editing, a held key does not flicker it.
    static PnHandle handle;
    static int editing;
    handle = panel;
    editing = 0;
    PnHandle p = PnCreate(
        "Keys",
        [](void* user, int repeat, int character, std::uint32_t) {
          if (repeat || (character & 0xff) != ' ') return;
          editing = !editing;
          PnEditLayout(*static_cast<PnHandle*>(user), editing);
        },
        &handle);
    PnAddKnob(p, "k", &knob);
    handle = p;
    PnAdvanceAll(0);
    sendKey(p->window, Qt::Key_Space, QStringLiteral(" "));
    QVERIFY(p->editing);
    for (int i = 0; i < 5; ++i) sendKey(p->window, Qt::Key_Space, QStringLiteral(" "), true);
    QVERIFY(p->editing);
    sendKey(p->window, Qt::Key_Space, QStringLiteral(" "));
    QVERIFY(!p->editing);
    PnDestroy(p);
  }

  void oscilloscopeCopiesItsSamples() {
    auto* scope = control<Oscilloscope>("scope");
    std::vector<std::int16_t> block(2205);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::int16_t((i % 100) * 300 - 15000);
    int paints = 0;
    struct PaintCounter : QObject {
      int* count;
      explicit PaintCounter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*count;
        return false;
      }
    } counter(&paints);
    scope->installEventFilter(&counter);
    PnAdvanceAll(0);
    paints = 0;
    PnOscilloscopeStream(panel, "scope", 2205, block.data());
    QCOMPARE(paints, 0);  // a repaint is only scheduled
    const std::vector<std::int16_t> sent = block;
    block.assign(block.size(), 0);
    QCOMPARE(scope->samples(), sent);
    QCOMPARE(scope->blocks(), 1u);
    QTRY_VERIFY(paints > 0);
    PnOscilloscopeStream(panel, "nonexistent", 2205, block.data());
    PnOscilloscopeStream(panel, "knob", 2205, block.data());  // not a scope: ignored
    QCOMPARE(scope->blocks(), 1u);
    scope->removeEventFilter(&counter);
  }

  // The trace is written into the image by hand: it must reach the peaks, sit on the
  // centre line when silent, stay inside the screen, and leave the frame as it was.
  void oscilloscopeDrawsTheTraceWithinItsScreen() {
    auto* scope = control<Oscilloscope>("scope");
    PnAdvanceAll(0);
    bool inside = true;
    const auto rowsWithTrace = [&] {
      const QImage image = scope->grab().toImage().convertToFormat(QImage::Format_RGB32);
      std::vector<int> rows;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixel(x, y) == qRgb(0x7d, 0xff, 0xa0)) {
            if (x < 3 || x >= image.width() - 3) inside = false;
            rows.push_back(y);
            break;
          }
      return rows;
    };
    const QImage empty = scope->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int h = empty.height();
    QVERIFY(rowsWithTrace().empty());
    std::vector<std::int16_t> block(2205);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / 200) % 2 ? 32767 : -32768;
    scope->stream(unsigned(block.size()), block.data());
    std::vector<int> rows = rowsWithTrace();
    QVERIFY(!rows.empty());
    QVERIFY2(rows.front() <= 6 && rows.back() >= h - 7, "the peaks are not drawn");
    QVERIFY(rows.front() >= 3 && rows.back() < h - 3);
    QVERIFY2(inside, "the trace left the screen");
    const QImage loud = scope->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x < loud.width(); ++x) {  // the frame's top and bottom edges
      QCOMPARE(loud.pixel(x, 0), empty.pixel(x, 0));
      QCOMPARE(loud.pixel(x, loud.height() - 1), empty.pixel(x, loud.height() - 1));
    }
    block.assign(block.size(), 0);
    scope->stream(unsigned(block.size()), block.data());
    rows = rowsWithTrace();
    QVERIFY(!rows.empty());
    QVERIFY(rows.front() >= h / 2 - 2 && rows.back() <= h / 2 + 2);
    // The glow brightens the screen beside the trace, but only green-ward and faintly.
    const QImage quiet = scope->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb beside = quiet.pixel(quiet.width() / 2 + 3, rows.front() - 1);
    QVERIFY(qGreen(beside) > qGreen(empty.pixel(quiet.width() / 2 + 3, rows.front() - 1)));
    QVERIFY(qGreen(beside) < 0x7d);
  }

  // Each frame puts back only what the trace before it drew: after any run of
  // blocks, at any zoom, the picture must be the one a fresh scope draws.
  void oscilloscopeFramesLeaveNothingOfTheTraceBefore() {
    auto* scope = control<Oscilloscope>("scope");
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    const auto makeBlock = [&](int kind) {
      std::vector<std::int16_t> block(2205);
      for (std::size_t i = 0; i < block.size(); ++i) {
        const int full = int(next() % 65536) - 32768;
        const int pulse = (i / 300) % 2 ? 32767 : 0;
        const int kinds[] = {full, full / 64, pulse, -32768 + int(i % 7)};  // the last: the floor
        block[i] = std::int16_t(kinds[kind]);
      }
      return block;
    };
    // What reached the window: a frame repaints only the band of rows the
    // traces lie in, so a row left out would keep a piece of an old trace.
    const auto onScreen = [&] {
      const QRect area(scope->mapTo(panel->window, QPoint(0, 0)), scope->QWidget::size());
      return QGuiApplication::primaryScreen()
          ->grabWindow(panel->window->winId())
          .toImage()
          .copy(area)
          .convertToFormat(QImage::Format_RGB32);
    };
    for (const QSize size : {QSize(398, 208), QSize(598, 308), QSize(797, 417)}) {
      panel->window->resize(size);
      QTRY_COMPARE(panel->window->size(), size);
      for (int b = 0; b < 12; ++b) {
        for (int i = 0; i < 3; ++i) PnAdvanceAll(0);  // the last frame, wholly on the screen
        const std::vector<std::int16_t> block = makeBlock(b % 4);
        scope->stream(unsigned(block.size()), block.data());
        for (int i = 0; i < 3; ++i) PnAdvanceAll(0);
        const QImage banded = onScreen();
        scope->update();
        for (int i = 0; i < 3; ++i) PnAdvanceAll(0);
        QCOMPARE(banded, onScreen());  // as the whole scope repainted shows it
        const QImage shown = scope->grab().toImage();
        QCOMPARE(scope->grab().toImage(), shown);  // the same block again: the same picture
        Oscilloscope fresh(panel, "fresh");
        fresh.setPlacement(scope->placement());
        fresh.stream(unsigned(block.size()), block.data());
        QCOMPARE(fresh.grab().toImage(), shown);
      }
    }
  }

  void closingTheWindowEndsAdvance() {
    QVERIFY(PnAdvanceAll(0) != 0);
    panel->window->close();
    QCOMPARE(PnAdvanceAll(0), 0);
    QCOMPARE(PnAdvanceAll(5), 0);
    // The controls live on until PnDestroy.
    QVERIFY(control<Knob>("knob"));
    PnUpdate(panel);
    PnPlacement out[16];
    QCOMPARE(PnEditGetPlacement(panel, 16, out), 10u);
  }

  void ctrlQClosesTheWindow() {
    QTest::keyClick(panel->window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(PnAdvanceAll(0), 0);
  }

  void advanceWaitsNoLongerThanAsked() {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i) PnAdvanceAll(20);
    QVERIFY(t.elapsed() < 2000);
    t.restart();
    for (int i = 0; i < 1000; ++i) PnAdvanceAll(0);
    qInfo("1000 idle PnAdvanceAll(0) took %lld ms", static_cast<long long>(t.elapsed()));
    QVERIFY(t.elapsed() < 1000);
  }

  void nullHandlesAreHarmless() {
    PnAddKnob(nullptr, "k", &knob);
    PnPlaceControls(nullptr, 0, nullptr);
    PnPlaceControls(panel, 3, nullptr);
    PnUpdate(nullptr);
    PnEditLayout(nullptr, 1);
    PnOscilloscopeStream(nullptr, "scope", 0, nullptr);
    PnOscilloscopeStream(panel, "scope", 0, nullptr);
    QCOMPARE(PnEditGetPlacement(nullptr, 4, nullptr), 0u);
    PnDestroy(nullptr);
    QVERIFY(!PnSaveImage(nullptr, "x.png"));
  }

  void imageOfTheWholeWindow() {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("panel.png")).toLocal8Bit();
    QVERIFY(PnSaveImage(panel, path.constData()));
    QImage image(QString::fromLocal8Bit(path));
    QVERIFY(!image.isNull());
    const qreal dpr = panel->window->devicePixelRatioF();
    QCOMPARE(image.size(), QSize(qRound(398 * dpr), qRound(208 * dpr)));
  }
};

QTEST_MAIN(PanelTest)
#include "PanelTest.moc"
