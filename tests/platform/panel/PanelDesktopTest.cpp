// The panel as a desktop program's window (QT_QPA_PLATFORM=offscreen): termination signals close
// it, also from inside a dialog; an ignored signal stays ignored; the icon and the no-sound hint;
// and the sentence for displays that cannot be reached.
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/panel/Panel.h"
#include "platform/panel/PanelSession.h"
#include "platform/panel/PanelWidgets.h"

using namespace vimbrel::panel;

namespace {

// Sets an environment variable for one scope; null unsets it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (old) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadValue_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadValue_ = false;
};

// A display number with no X server: none of its socket or lock files exist.
std::string freeDisplay() {
  for (int n = 59;; ++n)
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      return QStringLiteral(":%1").arg(n).toStdString();
}

// Lets events run until the window reports closed or the time is up.
int advanceFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  int open = 1;
  while (open != 0 && timer.elapsed() < ms) open = PnAdvanceAll(10);
  return open;
}

}  // namespace

class PanelDesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void terminationSignalsCloseTheWindow() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      PnHandle panel = PnCreate("Signals", nullptr, nullptr);
      QVERIFY(panel);
      QCOMPARE(PnAdvanceAll(0), 1);
      std::raise(signal);  // handled: the process goes on
      QCOMPARE(advanceFor(1000), 0);
      QVERIFY(!panel->window->isVisible());
      PnDestroy(panel);
    }
  }

  void aSignalDismissesAnOpenDialogAsACancel() {
    PnHandle panel = PnCreate("Dialog", nullptr, nullptr);
    QCOMPARE(PnAdvanceAll(0), 1);
    QDialog dialog;
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    QTimer::singleShot(3000, &dialog, &QDialog::accept);  // only if the signal did nothing
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(PnAdvanceAll(0), 0);
    PnDestroy(panel);
  }

  // A signal never asks the close handler; one that comes while the handler's question is open
  // dismisses it, and the window closes even though the handler answers "keep it open".
  void aSignalClosesWithoutTheCloseHandler() {
    static int asked = 0;
    static bool questionOpen = false;
    const PnCloseHandler countOnly = [](void*) {
      ++asked;
      return 0;
    };
    const PnCloseHandler askInADialog = [](void*) {
      ++asked;
      QDialog question;
      QTimer::singleShot(50, [] { std::raise(SIGTERM); });
      QTimer::singleShot(3000, &question, &QDialog::accept);  // only if the signal did nothing
      questionOpen = true;
      const int answer = question.exec();
      questionOpen = false;
      return answer == QDialog::Accepted ? 1 : 0;
    };
    PnHandle panel = PnCreate("Signal, no question", nullptr, nullptr);
    PnSetCloseHandler(panel, countOnly, nullptr);
    QCOMPARE(PnAdvanceAll(0), 1);
    std::raise(SIGTERM);
    QCOMPARE(advanceFor(1000), 0);
    QCOMPARE(asked, 0);
    PnDestroy(panel);

    panel = PnCreate("Signal during the question", nullptr, nullptr);
    PnSetCloseHandler(panel, askInADialog, nullptr);
    QCOMPARE(PnAdvanceAll(0), 1);
    QElapsedTimer timer;
    timer.start();
    panel->window->close();  // the user's close: asks, and the signal comes meanwhile
    QCOMPARE(asked, 1);
    QVERIFY(!questionOpen);
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(PnAdvanceAll(0), 0);
    QVERIFY(!panel->window->isVisible());
    PnDestroy(panel);
  }

  void anIgnoredSignalStaysIgnoredAndTheOldActionsComeBack() {
    std::signal(SIGHUP, SIG_IGN);
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);  // the test library's own handler
    PnHandle panel = PnCreate("nohup", nullptr, nullptr);
    std::raise(SIGHUP);
    QCOMPARE(advanceFor(200), 1);
    PnDestroy(panel);
    struct sigaction action {};
    sigaction(SIGHUP, nullptr, &action);
    QVERIFY(action.sa_handler == SIG_IGN);
    sigaction(SIGTERM, nullptr, &action);
    QVERIFY(action.sa_handler == before.sa_handler);
    std::signal(SIGHUP, SIG_DFL);
  }

  void iconAndNoSoundHint() {
    PnHandle panel = PnCreate("Hint", nullptr, nullptr);
    PnAddOscilloscope(panel, "scope");
    PnAddKnob(panel, "knob", &knob_);
    const PnPlacement places[] = {{"scope", 100, 40, 200, 80}, {"knob", 10, 10, 40, 40}};
    PnPlaceControls(panel, 2, places);
    // A one-pixel PNG stands in for the program's icon; no theme here has the name.
    QByteArray png;
    {
      QImage image(4, 4, QImage::Format_ARGB32);
      image.fill(Qt::red);
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
    }
    PnSetIcon(panel, "org.example.NoSuchIcon", reinterpret_cast<const unsigned char*>(png.data()),
              unsigned(png.size()));
    QVERIFY(!panel->window->windowIcon().isNull());
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.example.NoSuchIcon"));
    QCOMPARE(PnAdvanceAll(0), 1);

    PnShowNotice(panel, "No sound");
    auto* notice = panel->canvas->findChild<QLabel*>(QStringLiteral("panelNotice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("No sound"));
    QVERIFY2(QRect(100, 40, 200, 80).contains(notice->geometry()), "over the oscilloscope");
    QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    PnShowNotice(panel, "");
    QVERIFY(!notice->isVisible());
    PnShowNotice(panel, nullptr);
    QVERIFY(!notice->isVisible());
    PnDestroy(panel);
  }

  // Two blocks in one pass every 100 ms, as from a device that reads 93 ms at a time: the
  // oscilloscope still shows a new block about every 50 ms, each block once and in order.
  void theOscilloscopeShowsBlocksThatComeTogetherOneAfterTheOther() {
    PnHandle panel = PnCreate("Scope", nullptr, nullptr);
    PnAddOscilloscope(panel, "scope");
    QCOMPARE(PnAdvanceAll(0), 1);
    auto* scope = panel->canvas->findChild<Oscilloscope*>(QStringLiteral("scope"));
    QVERIFY(scope);
    std::vector<std::int16_t> shown;  // the first sample of every block shown, in turn
    std::vector<qint64> at;           // when it was shown, ms from the start
    QElapsedTimer clock;
    clock.start();
    unsigned seen = scope->blocks();
    std::int16_t next = 1;
    qint64 nextPass = 0;
    while (clock.elapsed() < 1050) {
      if (clock.elapsed() >= nextPass && next <= 20) {
        for (int k = 0; k < 2; ++k, ++next) {
          const std::vector<std::int16_t> block(2205, next);
          PnOscilloscopeStream(panel, "scope", unsigned(block.size()), block.data());
        }
        nextPass += 100;
      }
      PnAdvanceAll(2);
      if (scope->blocks() != seen) {
        seen = scope->blocks();
        shown.push_back(scope->samples().front());
        at.push_back(clock.elapsed());
      }
    }
    for (std::size_t i = 0; i < shown.size(); ++i) QCOMPARE(shown[i], std::int16_t(i + 1));
    QVERIFY2(shown.size() >= 15, qPrintable(QString::number(shown.size())));  // of 21 by then
    for (std::size_t i = 1; i < at.size(); ++i)
      QVERIFY2(at[i] - at[i - 1] >= 25, qPrintable(QString::number(at[i] - at[i - 1])));
    PnDestroy(panel);
  }

  void unreachableDisplaysAreNamed() {
    const std::string x = freeDisplay();
    const QString quotedX = QStringLiteral("\"%1\"").arg(QString::fromStdString(x));
    const struct {
      const char* platform;
      const char* display;
      const char* wayland;
      const char* says;  // empty: the window can be opened
    } cases[] = {
        {nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {nullptr, x.c_str(), nullptr, "in DISPLAY cannot be reached"},
        {"xcb", x.c_str(), nullptr, "in DISPLAY cannot be reached"},
        {nullptr, x.c_str(), "no-such-wayland", "nor the Wayland display \"no-such-wayland\""},
        {"wayland", nullptr, "no-such-wayland", "\"no-such-wayland\" in WAYLAND_DISPLAY cannot"},
        {nullptr, nullptr, "no-such-wayland", "DISPLAY is not set and the Wayland display"},
        {"offscreen", x.c_str(), nullptr, ""},  // Qt's own to judge
    };
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent-runtime");
    for (const auto& c : cases) {
      const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
      const ScopedEnv display("DISPLAY", c.display);
      const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
      const std::string problem = displayProblem();
      if (*c.says == '\0') {
        QCOMPARE(QString::fromStdString(problem), QString());
        continue;
      }
      QVERIFY2(problem.find(c.says) != std::string::npos, problem.c_str());
      QVERIFY2(problem.find("xvfb-run -a panel_desktop_test") != std::string::npos,
               problem.c_str());
      if (c.display) QVERIFY2(QString::fromStdString(problem).contains(quotedX), problem.c_str());
    }
  }

 private:
  float knob_ = 0.5f;
};

QTEST_MAIN(PanelDesktopTest)
#include "PanelDesktopTest.moc"
