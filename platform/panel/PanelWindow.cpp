// The panel's top-level window and the canvas that holds the controls.
#include "platform/panel/PanelWindow.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/panel/Button.h"
#include "platform/panel/Control.h"
#include "platform/panel/HostKeys.h"
#include "platform/panel/Keys.h"
#include "platform/panel/Learning.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/LeadStrip.h"
#include "platform/panel/LinkStrip.h"
#include "platform/panel/TransportStrip.h"
#include "platform/panel/UndoHistory.h"
#include "platform/panel/ValueBubble.h"

namespace vimbrel::panel {

Canvas::Canvas(PnPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setObjectName(QStringLiteral("panelCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

int Canvas::bandHeight() const {
  int top = panel_->extent.height();
  for (const Control* c : panel_->controls) top = std::min(top, c->placement().y());
  return top;
}

Canvas::Lettering Canvas::lettering() const {
  Lettering l;
  const int strip = bandHeight();
  int left = panel_->extent.width();
  for (const Control* c : panel_->controls) left = std::min(left, c->placement().x());
  if (panel_->controls.empty()) left = 8;
  l.x0 = std::max(left, 4) + 2;
  l.end = l.x0;
  if (strip < 18 || title_.isEmpty()) return l;
  l.shown = true;
  l.brand = title_;
  const int dash = title_.indexOf(QLatin1String(" - "));
  if (dash > 0) {
    l.brand = title_.left(dash);
    l.subtitle = title_.mid(dash + 3);
  }
  l.brandFont = look::font(std::min(15, strip - 8), true);
  l.brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  l.brandFont.setCapitalization(QFont::AllUppercase);
  l.baseline = strip - 8;
  l.subX = l.x0 + QFontMetricsF(l.brandFont).horizontalAdvance(l.brand.toUpper()) + 10;
  l.end = l.subX;
  if (!l.subtitle.isEmpty()) {
    l.subFont = look::font(std::min(10, strip - 10), false);
    l.subFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    l.subFont.setCapitalization(QFont::AllUppercase);
    l.end += QFontMetricsF(l.subFont).horizontalAdvance(l.subtitle.toUpper());
  }
  return l;
}

qreal Canvas::titleEnd() const { return lettering().end; }

qreal Canvas::stripsStart() const {
  return !panel_->leads.empty() ? panel_->leads.back()->area().left()
         : panel_->link        ? panel_->link->area().left()
         : panel_->transport ? panel_->transport->area().left()
                             : panel_->extent.width() - 8;
}

QRect Canvas::freeBand(int height) const {
  const int left = int(std::ceil(titleEnd())) + 12;
  const int right = int(stripsStart()) - 10;
  return QRect(left, panel_->stripTop(height), std::max(0, right - left), height);
}

void Canvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), look::kBackground);  // also the bands beside a zoomed panel
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // From here on in panel pixels, as the controls paint.
  p.translate(panel_->origin);
  p.scale(panel_->zoom, panel_->zoom);
  const QSize extent = panel_->extent;
  const QRect area = p.worldTransform()
                         .inverted()
                         .mapRect(QRectF(event->rect()))
                         .toAlignedRect()
                         .intersected(QRect(QPoint(0, 0), extent));

  // The front plate's lettering, in the free strip above the controls.
  const Lettering l = lettering();
  const int strip = bandHeight();
  if (l.shown && area.top() < strip) {
    p.setFont(l.brandFont);
    p.setPen(QColor(0xe6, 0xe7, 0xe9));
    p.drawText(QPointF(l.x0, l.baseline), l.brand);
    if (!l.subtitle.isEmpty()) {
      p.setFont(l.subFont);
      p.setPen(look::kCaption);
      p.drawText(QPointF(l.subX, l.baseline), l.subtitle);
    }
    if (panel_->editing) {
      // Between the lettering and the strips, never over either: the longest wording that
      // fits, always with the way out.
      const QRectF box(l.end + 12, 0, std::max(0.0, stripsStart() - 10 - (l.end + 12)),
                       l.baseline + 3);
      const QString hints[] = {
          QStringLiteral("LAYOUT EDITING  \u00b7  Space again to leave  \u00b7  drag to move, "
                         "the corner to resize  \u00b7  arrows nudge, Shift+arrows resize"),
          QStringLiteral("LAYOUT EDITING  \u00b7  Space again to leave  \u00b7  drag to move, "
                         "the corner to resize"),
          QStringLiteral("LAYOUT EDITING  \u00b7  Space again to leave"),
          QStringLiteral("EDITING  \u00b7  Space to leave"),
      };
      const qreal px = std::min(10, strip - 10);
      for (const QString& hint : hints) {
        const QFont f = look::fittingFont(hint, px, true, box.width(), 8);
        if (QFontMetricsF(f).horizontalAdvance(hint) > box.width() && &hint != &hints[3]) continue;
        p.setFont(f);
        p.setPen(look::kEdit);
        p.drawText(box, Qt::AlignRight | Qt::AlignBottom, hint);
        break;
      }
    }
  }

  if (panel_->editing) {
    // A faint grid every 8 panel pixels to place controls against.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0x2c, 0x3a, 0x46), 0));  // cosmetic: one window pixel at every zoom
    QVector<QPoint> dots;
    dots.reserve((area.width() / 8 + 1) * (area.height() / 8 + 1));
    for (int y = (area.top() + 7) / 8 * 8; y <= area.bottom(); y += 8)
      for (int x = (area.left() + 7) / 8 * 8; x <= area.right(); x += 8) dots.append(QPoint(x, y));
    p.drawPoints(dots.constData(), int(dots.size()));
  }
}

PanelWindow::PanelWindow(PnPanel* panel) : QWidget(nullptr), panel_(panel) {
  setObjectName(QStringLiteral("panelWindow"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, look::kBackground);
  setPalette(pal);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  // The user's close asks the close handler first (it may ask about unsaved work);
  // a close that comes while it is asking waits for its answer.
  if (panel_->closeHandler && !panel_->closed) {
    if (panel_->askingToClose) {
      event->ignore();
      return;
    }
    panel_->askingToClose = true;
    const bool close = panel_->closeHandler(panel_->closeUser) != 0;
    panel_->askingToClose = false;
    if (!close && !panel_->closed) {
      event->ignore();
      return;
    }
  }
  // Hidden, not destroyed: the panel and its controls live until PnDestroy.
  panel_->closed = true;
  event->accept();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  // Every key that no control took, after the key handler has seen it (Keys.cpp).
  // Inside a host's window, the host's keys are the host's: the panel's
  // Ctrl+Q and its buttons' keys among them (its buttons stay a click away).
  if (panel_->embedded && isHostKey(event)) {
    sendKeyToHost(panel_, event, true);
    return;
  }
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                           Qt::ShiftModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_Q && held == Qt::ControlModifier) {
    close();
    return;
  }
  if (learnKeyPressed(panel_, event)) return;
  if (!panel_->editing) {
    const int character = keyCharacter(event);
    const std::uint32_t modifiers = keyModifiers(event->modifiers());
    for (const PnPanel::ButtonKey& k : panel_->buttonKeys)
      if (character != 0 && k.character == character && k.modifiers == modifiers) {
        static_cast<Button*>(k.button)->press();
        return;
      }
  }
  if (panel_->transport && held == Qt::ControlModifier &&
      (event->key() == Qt::Key_P || event->key() == Qt::Key_Home)) {
    if (event->isAutoRepeat()) return;  // a held key starts or stops once
    if (event->key() == Qt::Key_P)
      panel_->transport->toggle();
    else
      panel_->transport->run(kPnPlayFromTop);
    return;
  }
  if (event->key() == Qt::Key_Z && held == Qt::ControlModifier) {
    panel_->undo();
    return;
  }
  if ((event->key() == Qt::Key_Z && held == (Qt::ControlModifier | Qt::ShiftModifier)) ||
      (event->key() == Qt::Key_Y && held == Qt::ControlModifier)) {
    panel_->redo();
    return;
  }
  if (panel_->editing && panel_->selected) {
    int dx = 0, dy = 0;
    switch (event->key()) {
      case Qt::Key_Left:
        dx = -1;
        break;
      case Qt::Key_Right:
        dx = 1;
        break;
      case Qt::Key_Up:
        dy = -1;
        break;
      case Qt::Key_Down:
        dy = 1;
        break;
      default:
        break;
    }
    if (dx || dy) {
      Control* c = panel_->selected;
      const QRect before = c->placement();
      QRect g = before;
      if (event->modifiers() & Qt::ShiftModifier) {
        g.setWidth(std::max(8, g.width() + dx));
        g.setHeight(std::max(8, g.height() + dy));
      } else {
        g.moveTo(std::max(0, g.x() + dx), std::max(0, g.y() + dy));
      }
      c->setPlacement(g);
      // A run of nudges to one control is one change.
      panel_->history.continueRun(c, inputTimeMs(event));
      panel_->history.recordGeometry(c, before, g);
      panel_->fitCanvas(false);
      panel_->bubble->showFor(c,
                              QStringLiteral("%1  %2, %3  %4 \u00d7 %5")
                                  .arg(QString::fromStdString(c->name()))
                                  .arg(g.x())
                                  .arg(g.y())
                                  .arg(g.width())
                                  .arg(g.height()),
                              1500);
    }
  }
  event->accept();
}

void PanelWindow::keyReleaseEvent(QKeyEvent* event) {
  if (panel_->embedded && isHostKey(event)) {
    sendKeyToHost(panel_, event, false);
    return;
  }
  QWidget::keyReleaseEvent(event);
}

bool PanelWindow::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab walk the controls in the panel's order, whatever else the window holds.
  panel_->moveFocus(next);
  return true;
}

void PanelWindow::resizeEvent(QResizeEvent*) {
  if (panel_->canvas) panel_->applyZoom();
}

void PanelWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), look::kBackground);
}

}  // namespace vimbrel::panel
