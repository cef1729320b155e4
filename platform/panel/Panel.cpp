// The panel library's operations (Panel.h, PanelImage.h) on Qt 6 Widgets.
#include "platform/panel/Panel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWindow>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/panel/Accessible.h"
#include "platform/panel/Learning.h"
#include "platform/panel/PanelImage.h"
#include "platform/panel/PanelSession.h"
#include "platform/panel/PanelWidgets.h"

using namespace vimbrel::panel;

namespace {

std::vector<PnPanel*> panels;  // every panel not yet destroyed
// The main thread's event dispatcher while a panel exists, for PnWake from other threads.
std::atomic<QAbstractEventDispatcher*> wakeTarget{nullptr};
QTimer* waitBound = nullptr;       // ends a waiting PnAdvanceAll; lives with the panels
QApplication* ownedApp = nullptr;  // the QApplication that PnCreate made, if it made one

// The QApplication, made here with no arguments but the program's name, so that
// nothing on the command line (not even Qt's own -platform and the like) changes it.
bool ensureApplication() {
  if (QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    std::fputs(
        "The panel needs a QApplication, but the program made another kind of Qt application.\n",
        stderr);
    return false;
  }
  // Qt aborts the program when its display cannot be reached; asked first,
  // the panel can say which display and return null instead.
  const std::string problem = displayProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return false;
  }
  static char programName[64] = "vimbrel";
#if defined(__GLIBC__)
  if (program_invocation_short_name && *program_invocation_short_name) {
    std::strncpy(programName, program_invocation_short_name, sizeof programName - 1);
    programName[sizeof programName - 1] = '\0';
  }
#endif
  static char* argv[] = {programName, nullptr};
  static int argc = 1;
  // On X, Qt hands repainted pixels to the server through shared memory, and
  // before it paints over a region it handed that way it waits for a reply from
  // the server: a round trip, and a wake of its X reader thread, with every one
  // of the oscilloscope's 20 frames a second. Sent with the request instead,
  // the 90 kilobytes of a frame cost less than that wait. A user's own setting
  // of the variable stands.
  setenv("QT_XCB_NO_MITSHM", "1", 0);
  ownedApp = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // no event loop to quit: PnAdvanceAll reports it
  return true;
}

// A termination signal closes every window as the window manager's close
// does. A dialog or message box open at that moment is dismissed as if
// cancelled first, so a Save in progress writes nothing, and the command's
// handler returns to PnAdvanceAll, which then reports the windows closed.
void closeAllOnSignal() {
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
      dialog->reject();
  for (PnPanel* panel : panels) {
    panel->closed = true;
    panel->window->hide();
  }
}

// Blocks reach an oscilloscope one a pass, or two in one pass when the audio
// device takes more than a block at a time; shown as they come, the picture
// would then move at half the rate. So a block that comes less than half a
// block's time after the one before waits, and each is shown a block's time
// (50 ms) after the one before it: 20 frames a second, a block at most behind.
class ScopePacer {
 public:
  explicit ScopePacer(Oscilloscope* scope) : scope_(scope) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { showNext(); });
  }

  void stream(unsigned count, const std::int16_t* samples) {
    if (!samples) count = 0;
    if (pending_.empty() && (!shown_.isValid() || shown_.elapsed() >= kFrameMs / 2)) {
      show(count, samples);
      return;
    }
    if (pending_.size() == kMostPending) pending_.pop_front();  // the oldest waits no longer
    pending_.emplace_back(samples, samples + count);
    if (!timer_.isActive()) timer_.start(int(std::max<qint64>(1, kFrameMs - shown_.elapsed())));
  }

 private:
  static constexpr qint64 kFrameMs = 50;
  static constexpr std::size_t kMostPending = 4;

  void show(unsigned count, const std::int16_t* samples) {
    scope_->stream(count, samples);
    shown_.start();
  }

  void showNext() {
    if (pending_.empty()) return;
    const std::vector<std::int16_t> block = std::move(pending_.front());
    pending_.pop_front();
    show(unsigned(block.size()), block.data());
    if (!pending_.empty()) timer_.start(int(kFrameMs));
  }

  Oscilloscope* scope_;
  QTimer timer_;
  QElapsedTimer shown_;
  std::deque<std::vector<std::int16_t>> pending_;
};

std::map<const Oscilloscope*, std::unique_ptr<ScopePacer>> scopePacers;

Control* find(PnHandle panel, const char* name) {
  if (!panel || !name) return nullptr;
  const auto it = panel->byName.find(name);
  return it == panel->byName.end() ? nullptr : it->second;
}

}  // namespace

namespace {

bool signalsClosePanels = false;  // PnCreate has turned the termination signals into a close

PnPanel* createPanel(const char* title, PnKeyHandler keyHandler, void* user) {
  if (!ensureApplication()) return nullptr;
  installControlAccessibility();
  auto* panel = new PnPanel;
  panel->keyHandler = keyHandler;
  panel->keyUser = user;
  panel->window = new PanelWindow(panel);
  const QString caption = QString::fromUtf8(title ? title : "");
  panel->window->setWindowTitle(caption);
  panel->canvas = new Canvas(panel, panel->window);
  panel->canvas->setTitle(caption);
  panel->bubble = new ValueBubble(panel->canvas);
  panel->announcer = new Announcer(panel->canvas);
  // The window opens with no control focused (Qt would focus the first), so that no key
  // changes a control before the user has chosen one with Tab or a click.
  panel->canvas->setFocus(Qt::OtherFocusReason);
  panel->filter = new KeyFilter(panel);
  QCoreApplication::instance()->installEventFilter(panel->filter);
  panel->fitCanvas(true);
  if (panels.empty()) {
    waitBound = new QTimer;
    waitBound->setSingleShot(true);
    wakeTarget.store(QAbstractEventDispatcher::instance(), std::memory_order_release);
  }
  panels.push_back(panel);
  return panel;
}

}  // namespace

PnHandle PnCreate(const char* title, PnKeyHandler keyHandler, void* user) {
  PnPanel* panel = createPanel(title, keyHandler, user);
  if (panel != nullptr && !signalsClosePanels) {
    closeOnTerminationSignals(&closeAllOnSignal);
    signalsClosePanels = true;
  }
  return panel;
}

PnHandle PnCreateEmbedded(const char* title, std::uintptr_t parentWindow, PnKeyHandler keyHandler,
                          void* user) {
  PnPanel* panel = createPanel(title, keyHandler, user);
  if (panel == nullptr) return nullptr;
  QWindow* parent = QWindow::fromWinId(WId(parentWindow));
  panel->hostWindow = parent;
  panel->window->setWindowFlag(Qt::FramelessWindowHint);
  panel->window->setAttribute(Qt::WA_NativeWindow);
  panel->window->winId();  // makes the native window, so that it can take its parent
  if (parent == nullptr || panel->window->windowHandle() == nullptr) {
    PnDestroy(panel);
    return nullptr;
  }
  panel->window->windowHandle()->setParent(parent);
  panel->embedded = true;
  return panel;
}

void PnSettleEmbeddedSize(PnHandle panel) {
  if (!panel || !panel->embedded) return;
  const QSize size = panel->openingSize();
  panel->window->setMinimumSize(size);
  panel->window->resize(size);
  // A hidden widget keeps its size to itself until shown: the native window
  // is told now, and the window system has it before this returns.
  if (QWindow* native = panel->window->windowHandle()) {
    native->setMinimumSize(size);
    native->resize(size);
  }
  QGuiApplication::sync();
}

std::uintptr_t PnNativeWindow(PnHandle panel) {
  return panel ? std::uintptr_t(panel->window->winId()) : 0;
}

void PnGetOpeningSize(PnHandle panel, int* width, int* height) {
  const QSize size = panel ? panel->openingSize() : QSize();
  if (width) *width = size.width();
  if (height) *height = size.height();
}

void PnAddSection(PnHandle panel, const char* name, const char* caption) {
  if (panel && name) panel->add(new Section(panel, name, caption));
}

void PnAddLabel(PnHandle panel, const char* name, const char* text) {
  if (panel && name) panel->add(new Label(panel, name, text));
}

void PnAddKnob(PnHandle panel, const char* name, float* value) {
  if (panel && name) panel->add(new Knob(panel, name, value));
}

void PnAddFader(PnHandle panel, const char* name, float* value) {
  if (panel && name) panel->add(new Fader(panel, name, value));
}

void PnAddCheckButton(PnHandle panel, const char* name, int* value) {
  if (panel && name) panel->add(new CheckButton(panel, name, value));
}

void PnAddSpinner(PnHandle panel, const char* name, float* value, float minimum, float maximum,
                  unsigned decimals) {
  if (panel && name) panel->add(new Spinner(panel, name, value, minimum, maximum, decimals));
}

void PnAddOscilloscope(PnHandle panel, const char* name) {
  if (panel && name) panel->add(new Oscilloscope(panel, name));
}

void PnAddButton(PnHandle panel, const char* name, const char* text, PnButtonHandler handler,
                 void* user) {
  if (panel && name) panel->add(new Button(panel, name, text, handler, user));
}

void PnPlaceControls(PnHandle panel, unsigned count, const PnPlacement* placements) {
  if (!panel || !placements) return;
  for (unsigned i = 0; i < count; ++i) {
    const PnPlacement& p = placements[i];
    if (Control* c = find(panel, p.name))
      c->setPlacement(
          QRect(p.x, p.y, std::max<std::int32_t>(0, p.width), std::max<std::int32_t>(0, p.height)));
  }
  panel->fitCanvas(true);  // the panel: the bounding box of the controls and their margins
  panel->canvas->update();
}

int PnAdvanceAll(int waitMilliseconds) {
  if (!QCoreApplication::instance()) return 0;
  for (PnPanel* panel : panels) {
    if (panel->shown || panel->closed) continue;
    panel->syncAll();  // values written since the controls were added
    panel->window->show();
    panel->shown = true;
  }
  if (waitMilliseconds > 0 && waitBound != nullptr) {
    // One turn of the event loop that waits for an event, a PnWake or the
    // bound's timer, whichever comes first; pending events are handled at once.
    waitBound->start(waitMilliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    waitBound->stop();
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Outside any event loop, objects that Qt deletes later would otherwise wait forever.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const PnPanel* panel : panels)
    if (!panel->closed) return 1;
  return 0;
}

void PnSetIcon(PnHandle panel, const char* name, const unsigned char* png, unsigned size) {
  if (!panel) return;
  QIcon fallback;
  QPixmap image;
  if (png != nullptr && image.loadFromData(png, size, "PNG"))
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
      fallback.addPixmap(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  const QString themeName = QString::fromUtf8(name ? name : "");
  panel->window->setWindowIcon(themeName.isEmpty() ? fallback
                                                   : QIcon::fromTheme(themeName, fallback));
  // Wayland has no window icons: its desktops find the icon through the desktop entry.
  if (!themeName.isEmpty()) QGuiApplication::setDesktopFileName(themeName);
}

void PnShowNotice(PnHandle panel, const char* text) {
  if (!panel) return;
  const QString message = QString::fromUtf8(text ? text : "");
  auto* notice = panel->canvas->findChild<QLabel*>(QStringLiteral("panelNotice"));
  if (message.isEmpty()) {
    if (notice) notice->hide();
    return;
  }
  if (!notice) {
    notice = new QLabel(panel->canvas);
    notice->setObjectName(QStringLiteral("panelNotice"));
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setFocusPolicy(Qt::NoFocus);
    notice->setFont(look::font(10, true));
    notice->setStyleSheet(QStringLiteral(
        "color: #ffb347; background: rgba(20, 22, 26, 215); border: 1px solid #ff8a1f;"
        "border-radius: 3px; padding: 1px 5px;"));
  }
  notice->setText(message);
  notice->adjustSize();
  // Over the oscilloscope's lower edge when there is one, where it hides no
  // control; else at the window's bottom left.
  QRect area(0, panel->canvas->height() - notice->height() - 4, panel->canvas->width(), 0);
  for (const Control* c : panel->controls)
    if (dynamic_cast<const Oscilloscope*>(c)) {
      area = c->geometry();
      break;
    }
  const int x = area.x() + std::max(0, (area.width() - notice->width()) / 2);
  const int y = area.height() > 0 ? area.bottom() - notice->height() - 3 : area.y();
  notice->move(x, y);
  notice->raise();
  notice->show();
}

void PnAddTransport(PnHandle panel, PnTransportHandler handler, void* user) {
  if (!panel) return;
  delete panel->transport;
  panel->transport = new TransportStrip(panel, handler, user, panel->canvas);
  panel->placeStrips();     // Link's and the leads' keep left of the transport
  panel->canvas->update();  // the layout editor's hint keeps clear of it
}

void PnShowTransport(PnHandle panel, int playing) {
  if (panel && panel->transport) panel->transport->setPlaying(playing != 0);
}

void PnPressTransport(PnHandle panel, int command) {
  if (panel && panel->transport &&
      (command == kPnPlay || command == kPnStop || command == kPnPlayFromTop))
    panel->transport->run(command);
}

void PnAddLink(PnHandle panel, PnButtonHandler handler, void* user) {
  if (!panel) return;
  delete panel->link;
  panel->link = new LinkStrip(panel, handler, user, panel->canvas);
  panel->placeStrips();
  panel->canvas->update();
}

void PnShowLink(PnHandle panel, int on, unsigned peers) {
  if (panel && panel->link) panel->link->setState(on != 0, peers);
}

void PnShowLinkTempo(PnHandle panel, float bpm) {
  if (panel && panel->link) panel->link->setTempo(bpm);
}

void PnAddLead(PnHandle panel, const char* id, const char* label, const char* name,
               const char* words, PnButtonHandler handler, void* user) {
  if (!panel || !id) return;
  for (LeadStrip*& s : panel->leads)
    if (s->id() == QString::fromUtf8(id)) {
      delete s;
      s = new LeadStrip(panel, id, label, name, words, handler, user, panel->canvas);
      panel->placeStrips();
      return;
    }
  panel->leads.push_back(new LeadStrip(panel, id, label, name, words, handler, user, panel->canvas));
  panel->placeStrips();
  panel->canvas->update();
}

void PnShowLead(PnHandle panel, const char* id, int on, const char* word) {
  if (!panel || !id) return;
  for (LeadStrip* s : panel->leads)
    if (s->id() == QString::fromUtf8(id)) s->setState(on != 0, QString::fromUtf8(word ? word : ""));
}

void PnShowFile(PnHandle panel, const char* name, int unsaved) {
  if (!panel) return;
  if (!panel->fileWord) {
    panel->fileWord = new StatusWord(panel, "fileState", panel->canvas);
    panel->fileWord->setElided(true);
    panel->placeFileWord();
  }
  const QString file = QString::fromUtf8(name ? name : "");
  const QString notSaved = QStringLiteral("not saved");
  const QString word = file.isEmpty() ? (unsaved ? notSaved : QString())
                                      : unsaved ? file + QStringLiteral(" \u00b7 ") + notSaved
                                                : file;
  const QString described = (file.isEmpty() ? QStringLiteral("New sequence") : file) +
                            (unsaved ? QStringLiteral(", changes not saved")
                                     : QStringLiteral(", saved"));
  panel->fileWord->setWord(word, described, unsaved != 0);
}

void PnWake() {
  if (QAbstractEventDispatcher* dispatcher = wakeTarget.load(std::memory_order_acquire))
    dispatcher->wakeUp();
}

void PnUpdate(PnHandle panel) {
  if (panel) panel->update();
}

void PnDescribe(PnHandle panel, const char* name, const char* text) {
  if (Control* c = find(panel, name)) c->setWords(QString::fromUtf8(text ? text : ""));
}

void PnShowBeyond(PnHandle panel, const char* name, const char* words) {
  if (auto* spinner = dynamic_cast<Spinner*>(find(panel, name)))
    spinner->showBeyond(words ? QString::fromUtf8(words) : QString());
}

void PnSetValueFormat(PnHandle panel, const char* name, float scale, int decibels,
                      unsigned decimals, const char* unit) {
  Control* c = find(panel, name);
  if (!c) return;
  ValueFormat format;
  format.set = true;
  format.scale = double(scale);
  format.decibels = decibels != 0;
  format.decimals = std::min(decimals, 6u);
  format.unit = QString::fromUtf8(unit ? unit : "");
  c->setValueFormat(format);
}

void PnSetValueWords(PnHandle panel, const char* name, PnValueWords words, void* user) {
  Control* c = find(panel, name);
  if (!c) return;
  ValueFormat format = c->valueFormat();
  format.set = format.set || words != nullptr;
  format.words = words;
  format.wordsUser = user;
  c->setValueFormat(format);
}

void PnSetButtonKey(PnHandle panel, const char* name, int character, std::uint32_t modifiers) {
  auto* button = dynamic_cast<Button*>(find(panel, name));
  // Inside a host's window such keys are the host's (HostKeys.h): the button
  // is pressed with a click, or Enter once it has the focus.
  if (!button || panel->embedded) return;
  panel->buttonKeys.push_back({character & 0xff, modifiers, button});
}

void PnSetLearnHandler(PnHandle panel, PnLearnHandler handler, void* user) {
  if (!panel) return;
  panel->learnHandler = handler;
  panel->learnUser = user;
}

void PnSetControlNote(PnHandle panel, const char* name, const char* words, int bound) {
  if (!panel || !name) return;
  QWidget* target = learnWidget(panel, name);
  const QString note = QString::fromUtf8(words ? words : "");
  if (auto* control = dynamic_cast<Control*>(target)) {
    control->setNote(note, bound != 0);
  } else if (target) {
    setStripButtonNote(target, note);
    setStripButtonBound(target, bound != 0);
  }
}

void PnShowPickup(PnHandle panel, const char* name, int shown, float value) {
  if (Control* c = find(panel, name); c && c->kind() != Kind::CheckButton && c->learnable())
    c->showPickup(shown != 0, double(value));
}

int PnMoveFromOutside(PnHandle panel, const char* name, float value) {
  Control* c = find(panel, name);
  return c && c->learnable() && c->moveFromOutside(double(value)) ? 1 : 0;
}

void PnSetCloseHandler(PnHandle panel, PnCloseHandler handler, void* user) {
  if (!panel) return;
  panel->closeHandler = handler;
  panel->closeUser = user;
}

void PnOscilloscopeStream(PnHandle panel, const char* name, unsigned count,
                          const std::int16_t* samples) {
  auto* scope = dynamic_cast<Oscilloscope*>(find(panel, name));
  if (!scope) return;
  std::unique_ptr<ScopePacer>& pacer = scopePacers[scope];
  if (!pacer) pacer = std::make_unique<ScopePacer>(scope);
  pacer->stream(count, samples);
}

void PnHighlight(PnHandle panel, const char* name) {
  if (!panel) return;
  Control* lit = find(panel, name);
  if (lit == panel->highlighted) return;
  // Only the two controls whose mark changes are repainted.
  if (panel->highlighted) panel->highlighted->update();
  panel->highlighted = lit;
  if (lit) lit->update();
}

void PnEditLayout(PnHandle panel, int on) {
  if (panel) panel->setEditing(on != 0);
}

unsigned PnEditGetPlacement(PnHandle panel, unsigned capacity, PnPlacement* placements) {
  if (!panel || !placements) return 0;
  const unsigned count = unsigned(std::min<std::size_t>(capacity, panel->controls.size()));
  for (unsigned i = 0; i < count; ++i) {
    const Control* c = panel->controls[i];
    const QRect g = c->placement();
    placements[i] = PnPlacement{c->name().c_str(), g.x(), g.y(), g.width(), g.height()};
  }
  return count;
}

void PnDestroy(PnHandle panel) {
  if (!panel) return;
  const auto it = std::find(panels.begin(), panels.end(), panel);
  if (it == panels.end()) return;
  panels.erase(it);
  for (const Control* c : panel->controls)
    if (const auto* scope = dynamic_cast<const Oscilloscope*>(c)) scopePacers.erase(scope);
  QCoreApplication::instance()->removeEventFilter(panel->filter);
  delete panel->filter;
  delete panel->window;  // the canvas and every control with it
  delete panel->hostWindow;
  delete panel;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (panels.empty()) {
    removeControlAccessibility();
    if (signalsClosePanels) stopClosingOnTerminationSignals();
    signalsClosePanels = false;
    wakeTarget.store(nullptr, std::memory_order_release);
    delete waitBound;
    waitBound = nullptr;
  }
  if (panels.empty() && ownedApp) {
    delete ownedApp;
    ownedApp = nullptr;
  }
}

bool PnSaveImage(PnHandle panel, const char* pngPath) {
  if (!panel || !pngPath) return false;
  if (!panel->shown) panel->syncAll();
  // At the panel's own size (zoom 1), whatever size the window has now.
  const QSize before = panel->window->size();
  const QSize minimum = panel->window->minimumSize();
  panel->window->setMinimumSize(0, 0);
  panel->window->resize(panel->extent);
  panel->applyZoom();
  const QPixmap image = panel->window->grab();
  panel->window->resize(before);
  panel->window->setMinimumSize(minimum);
  panel->applyZoom();
  return !image.isNull() && image.save(QString::fromLocal8Bit(pngPath), "PNG");
}
