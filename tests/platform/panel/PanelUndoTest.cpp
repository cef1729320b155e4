// Undo and redo of the user's changes on the panel, with the bound variables checked bit for bit.
#include <QtTest>

#include <cstring>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

class PanelUndoTest : public QObject, PanelUnderTest {
  Q_OBJECT

  void dragKnob(const char* name, int dy) {
    Control* k = c(name);
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(12, 12));
    for (int y = 1; y <= 4; ++y) QTest::mouseMove(k, QPoint(12, 12 - dy * y / 4));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(12, 12 - dy));
  }

 private slots:
  void init() { QVERIFY(open()); }
  void cleanup() { close(); }

  void aToggleIsUndoneAndRedone() {
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(bound.check, 1);
    undo(panel);
    QCOMPARE(bound.check, 0);
    QVERIFY(!c<CheckButton>("check")->shownOn());
    redo(panel);
    QCOMPARE(bound.check, 1);
    undo(panel);
    press(panel, Qt::Key_Y, Qt::ControlModifier);  // the other redo key
    QCOMPARE(bound.check, 1);
    QVERIFY(c<CheckButton>("check")->shownOn());
    // A loaded 7 comes back as 7, not as 1.
    bound.check2 = 7;
    PnUpdate(panel);
    QTest::mouseClick(c("check2"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(bound.check2, 0);
    undo(panel);
    QCOMPARE(bound.check2, 7);
  }

  void aDragAcrossStepsIsOneChange() {
    QTest::mousePress(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    QTest::mouseMove(c("check"), QPoint(12, 18));  // over "check2"
    QTest::mouseRelease(c("check"), Qt::LeftButton, {}, QPoint(12, 18));
    QCOMPARE(bound.check, 1);
    QCOMPARE(bound.check2, 1);
    QCOMPARE(panel->history.undoCount(), std::size_t(1));
    undo(panel);
    QCOMPARE(bound.check, 0);
    QCOMPARE(bound.check2, 0);
    redo(panel);
    QCOMPARE(bound.check, 1);
    QCOMPARE(bound.check2, 1);
  }

  void aKnobGestureIsOneChangeAndComesBackExactly() {
    // A value no control makes, loaded, then dragged: undo brings back its very bits.
    const float loaded = std::bit_cast<float>(0x3fc00001u);  // just above 1.5
    bound.knob = loaded;
    PnUpdate(panel);
    dragKnob("knob", 10);  // up from the top: nothing moves, nothing is recorded
    QCOMPARE(bits(bound.knob), bits(loaded));
    dragKnob("knob", -40);
    QCOMPARE(bound.knob, 0.75f);
    dragKnob("knob", 20);
    const float dragged = bound.knob;
    QCOMPARE(dragged, 0.875f);
    undo(panel);  // the second drag
    QCOMPARE(bound.knob, 0.75f);
    undo(panel);  // the first drag
    QCOMPARE(bits(bound.knob), bits(loaded));
    QCOMPARE(c<Knob>("knob")->shownValue(), 1.0f);
    redo(panel);
    redo(panel);
    QCOMPARE(bits(bound.knob), bits(dragged));
    // A fader too, pressed beside its cap (the cap jumps there at the press).
    QTest::mousePress(c("fader"), Qt::LeftButton, {}, QPoint(8, 2));
    QTest::mouseMove(c("fader"), QPoint(8, 30));
    QTest::mouseRelease(c("fader"), Qt::LeftButton, {}, QPoint(8, 30));
    QVERIFY(bound.fader != 0.5f);
    undo(panel);
    QCOMPARE(bits(bound.fader), bits(0.5f));
  }

  void aRunOfWheelNotchesIsOneChange() {
    const float nan = std::bit_cast<float>(0x7fc12345u);  // a NaN with a payload
    bound.knob = nan;
    PnUpdate(panel);
    const std::size_t before = panel->history.undoCount();
    wheel(c("knob"), 120, 10000);
    wheel(c("knob"), 120, 10100);
    wheel(c("knob"), 120, 10250);
    QCOMPARE(panel->history.undoCount(), before + 1);
    const float three = bound.knob;
    wheel(c("knob"), 120, 12000);  // after a pause: a new run
    QCOMPARE(panel->history.undoCount(), before + 2);
    wheel(c("knob2"), 120, 12050);  // another control: a new run
    wheel(c("knob"), 120, 12100);   // and back: new again
    QCOMPARE(panel->history.undoCount(), before + 4);
    undo(panel);
    undo(panel);
    QCOMPARE(bound.knob2, 0.25f);
    undo(panel);
    QCOMPARE(bits(bound.knob), bits(three));
    undo(panel);
    QCOMPARE(bits(bound.knob), bits(nan));
    redo(panel);
    QCOMPARE(bits(bound.knob), bits(three));
    QCOMPARE(c<Knob>("knob")->shownValue(), three);
  }

  void aTempoEntryIsOneChange() {
    auto* s = c<Spinner>("bpm");
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 6));
    QTest::keyClicks(s, QStringLiteral("95"));
    press(panel, Qt::Key_Return);
    QCOMPARE(bound.bpm, 95.0f);
    undo(panel);
    QCOMPARE(bound.bpm, 120.0f);
    QCOMPARE(s->shownText(), QStringLiteral("120"));
    redo(panel);
    QCOMPARE(bound.bpm, 95.0f);
    // While typing, Control+Z first drops what was typed; only then undoes the panel.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 6));
    QTest::keyClicks(s, QStringLiteral("77"));
    undo(panel);
    QVERIFY(s->typing());
    QCOMPARE(s->shownText(), QStringLiteral("95"));
    QCOMPARE(bound.bpm, 95.0f);
    undo(panel);
    QCOMPARE(bound.bpm, 120.0f);
    QCOMPARE(s->shownText(), QStringLiteral("120"));  // the field shows the value undone
    // An arrow click is a change of its own; a loaded fraction comes back.
    bound.bpm = 120.3f;
    PnUpdate(panel);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(29, 2));
    QCOMPARE(bound.bpm, 121.0f);
    undo(panel);
    QCOMPARE(bits(bound.bpm), bits(120.3f));
  }

  void aLayoutMoveIsUndone() {
    PnEditLayout(panel, 1);
    Control* k = c("knob");
    // Press, two moves, release: one change. The knob moves under the pointer, so the
    // pointer's places are taken from where the press was.
    const QPoint start = k->mapToGlobal(QPoint(10, 10));
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(k, k->mapFromGlobal(start + QPoint(10, 5)));
    QTest::mouseMove(k, k->mapFromGlobal(start + QPoint(30, 7)));
    QTest::mouseRelease(k, Qt::LeftButton, {}, k->mapFromGlobal(start + QPoint(30, 7)));
    QCOMPARE(k->geometry(), QRect(42, 63, 24, 24));
    // Three nudges in a row are one change; the resize grip another.
    for (int i = 0; i < 3; ++i) press(panel, Qt::Key_Right);
    QCOMPARE(k->geometry(), QRect(45, 63, 24, 24));
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(22, 22));
    QTest::mouseMove(k, QPoint(32, 26));
    QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(32, 26));
    QCOMPARE(k->geometry(), QRect(45, 63, 34, 28));
    undo(panel);
    QCOMPARE(k->geometry(), QRect(45, 63, 24, 24));
    undo(panel);
    QCOMPARE(k->geometry(), QRect(42, 63, 24, 24));
    PnEditLayout(panel, 0);  // undo goes on outside layout editing
    undo(panel);
    QCOMPARE(k->geometry(), QRect(12, 56, 24, 24));
    PnPlacement out[16];
    PnEditGetPlacement(panel, 16, out);
    QCOMPARE(out[2].x, 12);
    QCOMPARE(out[2].y, 56);
    redo(panel);
    QCOMPARE(k->geometry(), QRect(42, 63, 24, 24));
    QCOMPARE(bound.knob, 0.5f);  // moving never turned it
  }

  void aLayoutMoveIsUndoneInPanelPixelsWhenZoomed() {
    // At 2.3x the window's pixels are not the panel's: a drag and the nudges move
    // the control by panel pixels, and undo puts back the panel-pixel rectangle.
    panel->window->resize(panel->window->size() * 2.3);
    QTRY_VERIFY(panel->zoom > 2.0);
    PnEditLayout(panel, 1);
    Control* k = c("knob");
    const QRect start = k->placement();
    const QPoint grip = k->mapToGlobal(QPoint(10, 10));
    QTest::mousePress(k, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(k, k->mapFromGlobal(grip + QPoint(46, 23)));
    QTest::mouseRelease(k, Qt::LeftButton, {}, k->mapFromGlobal(grip + QPoint(46, 23)));
    const QRect dragged = k->placement();
    QVERIFY(dragged != start);
    QCOMPARE(dragged.size(), start.size());
    for (int i = 0; i < 3; ++i) press(panel, Qt::Key_Right);
    QCOMPARE(k->placement(), dragged.translated(3, 0));
    undo(panel);
    QCOMPARE(k->placement(), dragged);
    undo(panel);
    QCOMPARE(k->placement(), start);
    PnEditLayout(panel, 0);
    PnPlacement out[16];
    PnEditGetPlacement(panel, 16, out);
    QCOMPARE(out[2].x, start.x());
    QCOMPARE(out[2].y, start.y());
    redo(panel);
    QCOMPARE(k->placement(), dragged);
  }

  void aLoadIsOneChange() {
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    const Bound before = bound;
    // As the Load command does: every variable written, then PnUpdate.
    bound.knob = 0.75f;
    bound.knob2 = -3.0f;
    bound.fader = 0.125f;
    bound.check = 0;
    bound.check2 = 5;
    bound.bpm = 87.25f;
    PnUpdate(panel);
    const Bound loaded = bound;
    const std::size_t count = panel->history.undoCount();
    PnUpdate(panel);  // nothing changed: nothing recorded
    QCOMPARE(panel->history.undoCount(), count);
    undo(panel);
    const auto same = [](const Bound& a, const Bound& b) {
      return bits(a.knob) == bits(b.knob) && bits(a.knob2) == bits(b.knob2) &&
             bits(a.fader) == bits(b.fader) && a.check == b.check && a.check2 == b.check2 &&
             bits(a.bpm) == bits(b.bpm);
    };
    QVERIFY(same(bound, before));
    QCOMPARE(c<Knob>("knob")->shownValue(), 0.5f);
    QCOMPARE(c<Spinner>("bpm")->shownText(), QStringLiteral("120"));
    redo(panel);
    QVERIFY(same(bound, loaded));
    QCOMPARE(c<Knob>("knob2")->shownValue(), 0.0f);
    undo(panel);
    undo(panel);  // and the click before the Load
    QCOMPARE(bound.check, 0);
  }

  void aNewChangeDropsTheRedoBranch() {
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    wheel(c("knob"), 120);
    // A button whose handler changes nothing on the panel (as Save) keeps the history.
    QTest::mouseClick(c("button"), Qt::LeftButton, {}, QPoint(26, 12));
    QCOMPARE(bound.presses, 1);
    QCOMPARE(panel->history.undoCount(), std::size_t(2));
    undo(panel);
    QCOMPARE(bound.knob, 0.5f);
    QCOMPARE(panel->history.redoCount(), std::size_t(1));
    QTest::mouseClick(c("check2"), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(panel->history.redoCount(), std::size_t(0));
    redo(panel);
    QCOMPARE(bound.knob, 0.5f);  // the knob's change is gone
    undo(panel);
    QCOMPARE(bound.check2, 0);
    undo(panel);
    QCOMPARE(bound.check, 0);
    undo(panel);  // nothing more: nothing changes
    QCOMPARE(bound.check, 0);
    QCOMPARE(bound.knob, 0.5f);
  }

  void theHistoryHoldsAThousandChanges() {
    c("check")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 1005; ++i) press(panel, Qt::Key_Return);
    QCOMPARE(bound.check, 1);
    QCOMPARE(panel->history.undoCount(), UndoHistory::kDepth);
    for (std::size_t i = 0; i < UndoHistory::kDepth; ++i) undo(panel);
    QCOMPARE(bound.check, 1);  // as after the first five toggles
    undo(panel);
    QCOMPARE(bound.check, 1);
    QCOMPARE(panel->history.redoCount(), UndoHistory::kDepth);
  }

  void theKeysComeAfterTheHandlerAndLeaveSpaceAndBackQuoteAlone() {
    QTest::mouseClick(c("check"), Qt::LeftButton, {}, QPoint(12, 6));
    bound.keys.clear();
    undo(panel);
    // The handler saw Control+Z before the undo acted (besides the Control key itself).
    QCOMPARE(bound.keys.back().character, int('z'));
    QCOMPARE(bound.keys.back().modifiers, kPnControl);
    QCOMPARE(bound.keys.back().checkThen, 1);
    QCOMPARE(bound.check, 0);
    // Space and back-quote undo nothing and are the handler's as ever.
    redo(panel);
    bound.keys.clear();
    press(panel, Qt::Key_Space);
    press(panel, Qt::Key_QuoteLeft);
    QCOMPARE(bound.keys.size(), std::size_t(2));
    QCOMPARE(bound.keys[0].character, 32);
    QCOMPARE(bound.keys[1].character, 96);
    QCOMPARE(bound.check, 1);
    QCOMPARE(panel->history.undoCount(), std::size_t(1));
  }
};

QTEST_MAIN(PanelUndoTest)
#include "PanelUndoTest.moc"
