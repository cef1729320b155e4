// The panel's strips for the other clocks that can lead: their buttons, what screen readers hear
// of them, Tab reaching them, and their places left of Link's, one after another.
#include <QAbstractButton>
#include <QAccessible>
#include <QtTest>

#include "tests/platform/panel/PanelFixture.h"

using namespace vimbrel::panel;
using namespace panel_fixture;

namespace {
int jackClicks = 0, midiClicks = 0;
void onJack(void*) { ++jackClicks; }
void onMidi(void*) { ++midiClicks; }
}  // namespace

class PanelLeadTest : public QObject, PanelUnderTest {
  Q_OBJECT

  StripButton* button(const char* name) {
    auto* b = panel->canvas->findChild<StripButton*>(QString::fromLatin1(name));
    if (!b) qFatal("no %s", name);
    return b;
  }
  QWidget* strip(const char* name) {
    return panel->canvas->findChild<QWidget*>(QString::fromLatin1(name));
  }

 private slots:
  void init() {
    QVERIFY(open());
    jackClicks = midiClicks = 0;
    // A panel as wide as the drum machine's, so that the band holds every strip.
    const PnPlacement wide[] = {{"scope", 170, 40, 628, 100}};
    PnPlaceControls(panel, 1, wide);
    PnAddTransport(panel, nullptr, nullptr);
    PnAddLink(panel, nullptr, nullptr);
    PnAddLead(panel, "jack", "JACK", "JACK transport", "JACK transport: follows it (Control+J)",
              onJack, nullptr);
    PnAddLead(panel, "midi", "MIDI", "MIDI clock in", "MIDI clock in (Control+M)", onMidi,
              nullptr);
    PnAdvanceAll(0);
  }
  void cleanup() { close(); }

  void theButtonAndScreenReadersSeeTheState() {
    const struct {
      int on;
      const char* word;       // as PnShowLead says it
      const char* drawn;      // the status object's name
      const char* described;  // its description, and what is announced of a change
      bool announced;
    } states[] = {{0, "ROLLING", "OFF", "JACK transport off", false},
                  {1, "STOPPED", "STOPPED", "JACK transport on, stopped", true},
                  {1, "ROLLING", "ROLLING", "JACK transport on, rolling", true},
                  {1, "ROLLING", "ROLLING", "JACK transport on, rolling", false},
                  {0, "", "OFF", "JACK transport off", true}};
    QAccessibleInterface* state = QAccessible::queryAccessibleInterface(
        panel->canvas->findChild<QWidget*>(QStringLiteral("jackState")));
    QVERIFY(state);
    QCOMPARE(state->role(), QAccessible::StatusBar);
    for (const auto& s : states) {
      panel->announcer->announce(QString());
      PnShowLead(panel, "jack", s.on, s.word);
      QCOMPARE(state->text(QAccessible::Name), QString::fromLatin1(s.drawn));
      QCOMPARE(state->text(QAccessible::Description), QString::fromLatin1(s.described));
      QCOMPARE(panel->announcer->last(),
               s.announced ? QString::fromLatin1(s.described) : QString());
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button("jackButton"));
      QVERIFY(a);
      QCOMPARE(a->role(), QAccessible::Button);
      QCOMPARE(a->text(QAccessible::Name), QStringLiteral("JACK transport"));
      QVERIFY(a->text(QAccessible::Description).contains(QStringLiteral("Control+J")));
      QCOMPARE(button("jackButton")->lit(), s.on != 0);
      QCOMPARE(button("midiButton")->lit(), false);  // the other strip keeps its own state
    }
    QTest::mouseClick(button("jackButton"), Qt::LeftButton);
    QCOMPARE(jackClicks, 1);
    QCOMPARE(midiClicks, 0);
    QAccessible::queryAccessibleInterface(button("midiButton"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(midiClicks, 1);
  }

  void theStripsGoLeftOfLinkAndTabReachesThem() {
    for (const QSize size : {QSize(400, 200), QSize(800, 400), QSize(390, 320)}) {
      panel->window->resize(size);
      PnAdvanceAll(0);
      const QRect transport = strip("transportStrip")->geometry();
      const QRect link = strip("linkStrip")->geometry();
      const QRect jack = strip("jackStrip")->geometry();
      const QRect midi = strip("midiStrip")->geometry();
      QVERIFY(panel->canvas->rect().contains(midi));
      QVERIFY(midi.right() < jack.left());
      QVERIFY(jack.right() < link.left());
      QVERIFY(link.right() < transport.left());
      QCOMPARE(jack.top(), link.top());
      QVERIFY(jack.bottom() < c("section")->geometry().top());
    }
    // After the controls, in reading order: the strips' buttons are stops of Tab.
    QSet<QWidget*> reached;
    c("knob")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20; ++i) {
      press(panel, Qt::Key_Tab);
      reached.insert(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(button("jackButton")));
    QVERIFY(reached.contains(button("midiButton")));
    QVERIFY(reached.contains(button("linkButton")));
    // Added again, a strip is replaced, not doubled.
    PnAddLead(panel, "jack", "JACK", "JACK transport", "again", onJack, nullptr);
    PnAdvanceAll(0);
    QCOMPARE(panel->canvas->findChildren<QWidget*>(QStringLiteral("jackStrip")).size(), 1);
  }
};

QTEST_MAIN(PanelLeadTest)
#include "PanelLeadTest.moc"
