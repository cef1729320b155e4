// The panel's Link strip: its button, what screen readers hear of it, its place beside the
// transport, and no part in the controls.
#include <QAbstractButton>
#include <QAccessible>
#include <QtTest>

#include <functional>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

namespace {
// Drives a panel through its Pn calls and checks the Link strip in both directions: what the calls
// show, draw and announce, and what a click, a key or a screen reader's press sends back. Before
// each test, init opens the panel, resets the two records below and adds the strip with onLink as
// its handler; cleanup closes the panel again. The handler only records that it was called, so in
// these tests the strip's state changes through PnShowLink and PnShowLinkTempo, not through a
// press.
int clicks = 0;
void* seenUser = nullptr;
// Its value is never read; its address is the user pointer that must come back unchanged in
// seenUser.
int userToken = 0;
void onLink(void* user) {
  seenUser = user;
  ++clicks;
}
}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each, even a failed
// one. The helpers above them are not slots, so they are not run.
class PanelLinkTest : public QObject, PanelUnderTest {
  Q_OBJECT

  StripButton* button() {
    auto* b = panel->canvas->findChild<StripButton*>(QStringLiteral("linkButton"));
    // qFatal ends the whole run, so callers can use the result without a null check.
    if (!b) qFatal("no Link button");
    return b;
  }
  QWidget* strip(const char* name) {
    // Null when there is no such child: transportStrip may be asked for only after PnAddTransport.
    return panel->canvas->findChild<QWidget*>(QString::fromLatin1(name));
  }

 private slots:
  void init() {
    QVERIFY(open());
    clicks = 0;
    seenUser = nullptr;
    PnAddLink(panel, onLink, &userToken);
    PnAdvanceAll(0);
  }
  void cleanup() { close(); }

  void theButtonAndScreenReadersSeeTheState() {
    // The order of the rows matters, as each is a change from the one before. The fifth repeats
    // the fourth, so nothing is announced; the last still passes 3 peers, but off hides the count.
    const struct {
      int on;
      unsigned peers;
      const char* told;       // what the description ends with
      const char* word;       // the status object's name, as drawn
      const char* announced;  // what screen readers are told of the change
    } states[] = {{0, 0, "; off", "OFF", ""},
                  {1, 0, "; on, no peers", "NO PEERS", "Link on, no peers"},
                  {1, 1, "; on, 1 peer", "1 PEER", "Link on, 1 peer"},
                  {1, 3, "; on, 3 peers", "3 PEERS", "Link on, 3 peers"},
                  {1, 3, "; on, 3 peers", "3 PEERS", ""},
                  {0, 3, "; off", "OFF", "Link off"}};
    QAccessibleInterface* state = QAccessible::queryAccessibleInterface(
        panel->canvas->findChild<QWidget*>(QStringLiteral("linkState")));
    QVERIFY(state);
    QCOMPARE(state->role(), QAccessible::StatusBar);
    QImage before;
    for (const auto& s : states) {
      // Empties the last announcement, so a row that expects silence does not read the words of
      // the row before.
      panel->announcer->announce(QString());
      PnShowLink(panel, s.on, s.peers);
      QCOMPARE(panel->announcer->last(), QString::fromLatin1(s.announced));
      QCOMPARE(state->text(QAccessible::Name), QString::fromLatin1(s.word));
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button());
      QVERIFY(a);
      QCOMPARE(a->role(), QAccessible::Button);
      QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Link"));
      QVERIFY(!a->state().checkable);
      QCOMPARE(button()->lit(), s.on != 0);
      const QString told = a->text(QAccessible::Description);
      QVERIFY2(told.endsWith(QString::fromLatin1(s.told)), qPrintable(told));
      QVERIFY(told.contains(QStringLiteral("Control+L")));
      // What is drawn changes with every state shown.
      const QImage drawn = strip("linkStrip")->grab().toImage();
      // Rows that announce nothing may look the same as before; the others must differ from the
      // previous picture.
      QVERIFY(drawn != before || !*s.announced);
      before = drawn;
      // A click asks; the state shown changes only when the program says so.
      clicks = 0;
      QTest::mouseClick(button(), Qt::LeftButton);
      QCOMPARE(clicks, 1);
      QCOMPARE(seenUser, static_cast<void*>(&userToken));
      // onLink does not call PnShowLink, so the light must be as it was before the click.
      QCOMPARE(button()->lit(), s.on != 0);
    }
    QAccessibleActionInterface* action =
        QAccessible::queryAccessibleInterface(button())->actionInterface();
    QVERIFY(action);
    clicks = 0;
    action->doAction(QAccessibleActionInterface::pressAction());
    // Waits in the event loop, since the press need not reach the handler before doAction returns.
    QTRY_COMPARE(clicks, 1);
  }

  void aTempoBeyondTheFieldIsSaidBeforeThePeers() {
    PnShowLink(panel, 1, 1);
    QAccessibleInterface* state = QAccessible::queryAccessibleInterface(
        panel->canvas->findChild<QWidget*>(QStringLiteral("linkState")));
    QVERIFY(state);
    const QImage plain = strip("linkStrip")->grab().toImage();
    panel->announcer->announce(QString());
    PnShowLinkTempo(panel, 400.0f);
    QCOMPARE(state->text(QAccessible::Name), QString::fromUtf8("400 BPM \u00b7 1 PEER"));
    QCOMPARE(state->text(QAccessible::Description), QStringLiteral("Link on, 400 BPM, 1 peer"));
    QCOMPARE(panel->announcer->last(), QStringLiteral("Link on, 400 BPM, 1 peer"));
    QVERIFY(strip("linkStrip")->grab().toImage() != plain);
    // A tempo of 0 takes the tempo away again, and the strip must match the earlier picture pixel
    // for pixel.
    PnShowLinkTempo(panel, 0.0f);
    QCOMPARE(state->text(QAccessible::Name), QStringLiteral("1 PEER"));
    QCOMPARE(strip("linkStrip")->grab().toImage(), plain);
    PnShowLink(panel, 0, 1);
  }

  void theWordsFitAtEveryZoom() {
    // The longest words drawn whole: nothing in the word's box's left-most columns, at the
    // panel's size and at twice it (where the letters once lost their first letter).
    PnAddTransport(panel, nullptr, nullptr);
    PnAdvanceAll(0);
    // Taken once before the loop, so that both zooms multiply the same size.
    const QSize opening = panel->window->size();
    for (const int zoom : {1, 2}) {
      panel->window->resize(opening * zoom);
      PnAdvanceAll(0);
      // These rows build on each other: the 412.5 BPM row keeps the 1000 peers set just before it,
      // and the 0 row clears the tempo, or the second zoom's first row would not read NO PEERS.
      const struct {
        const char* object;
        std::function<void()> show;
        const char* word;
      } words[] = {{"linkState", [&] { PnShowLink(panel, 1, 0); }, "NO PEERS"},
                   {"linkState", [&] { PnShowLink(panel, 1, 100); }, "100 PEERS"},
                   {"linkState", [&] { PnShowLink(panel, 1, 1000); }, "1000 PEERS"},
                   {"linkState", [&] { PnShowLinkTempo(panel, 412.5f); }, "412.5 BPM \u00b7 1000 PEERS"},
                   {"linkState", [&] { PnShowLinkTempo(panel, 0.0f); }, "1000 PEERS"},
                   {"transportState", [&] { PnShowTransport(panel, 0); }, "STOPPED"},
                   {"transportState", [&] { PnShowTransport(panel, 1); }, "PLAYING"}};
      for (const auto& w : words) {
        w.show();
        auto* word = panel->canvas->findChild<StatusWord*>(QString::fromLatin1(w.object));
        QVERIFY(word);
        QCOMPARE(word->word(), QString::fromUtf8(w.word));
        const QImage drawn = word->grab().toImage();
        bool inked = false;
        // Checks 2 columns at zoom 1 and 4 at zoom 2, taking the top left pixel as the background;
        // a pixel of another colour there counts as a letter touching the edge.
        for (int x = 0; x < 2 * zoom; ++x)
          for (int y = 0; y < drawn.height(); ++y)
            inked = inked || drawn.pixel(x, y) != drawn.pixel(0, 0);
        QVERIFY2(!inked, qPrintable(QStringLiteral("%1 at zoom %2").arg(QString::fromUtf8(w.word)).arg(zoom)));
      }
    }
  }

  void theStripIsNoControlButTabReachesIt() {
    PnPlacement placements[32];
    // There is room for 32, so a strip counted as a control would show up as an eleventh
    // placement.
    QCOMPARE(PnEditGetPlacement(panel, 32, placements), 10u);
    const QSize extent = panel->extent;
    // The last stop of Tab (after the controls), pressed by Enter.
    c("knob")->setFocus(Qt::TabFocusReason);
    // Going backwards from the knob wraps round to the end of the Tab order.
    press(panel, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button());
    clicks = 0;
    press(panel, Qt::Key_Return);
    QCOMPARE(clicks, 1);
    press(panel, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != button());
    c("knob")->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(button(), Qt::LeftButton);
    // A mouse click presses the button but leaves the keyboard focus on the knob.
    QCOMPARE(QApplication::focusWidget(), c("knob"));
    QCOMPARE(panel->extent, extent);
    // Added before or after the transport, it ends up left of it, in the band
    // above the controls, inside the window, at every zoom.
    PnAddTransport(panel, nullptr, nullptr);
    PnAdvanceAll(0);
    QVERIFY(strip("linkStrip")->geometry().right() < strip("transportStrip")->geometry().left());
    // Two sizes are twice as wide as high and the third is nearly square, so the shape changes as
    // well as the zoom.
    for (const QSize size : {QSize(400, 200), QSize(800, 400), QSize(390, 320)}) {
      panel->window->resize(size);
      PnAdvanceAll(0);
      const QRect link = strip("linkStrip")->geometry();
      const QRect transport = strip("transportStrip")->geometry();
      QVERIFY(panel->canvas->rect().contains(link));
      // QRect's right() is the last column inside, so the strips may touch but not overlap: one at
      // 10, 100 wide, ends at 109, and the next may start at 110.
      QVERIFY(link.right() < transport.left());
      QVERIFY(link.bottom() < c("section")->geometry().top());
    }
  }
};

// Supplies main with the QApplication that widgets need; the moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PanelLinkTest)
#include "PanelLinkTest.moc"
