// The panel's top-level window and the canvas that holds the controls.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <QWidget>

struct PnPanel;

namespace vimbrel::panel {

// The drawing area that fills the window and holds the controls, zoomed to fit.
class Canvas : public QWidget {
 public:
  Canvas(PnPanel* panel, QWidget* parent);
  void setTitle(const QString& title) { title_ = title; }
  // Where the front plate's lettering ends, in panel pixels (its left margin when there is
  // none); what else the title band shows starts right of it.
  qreal titleEnd() const;
  // Where the strips of the title band begin (the Link or transport strip), in panel pixels.
  qreal stripsStart() const;
  // The band's free room between the two, in panel pixels, for a word of that height.
  QRect freeBand(int height) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The lettering: brand and subtitle, their fonts, and where they stand.
  struct Lettering {
    QString brand, subtitle;
    QFont brandFont, subFont;
    qreal x0 = 0, subX = 0, end = 0, baseline = 0;
    bool shown = false;
  };
  Lettering lettering() const;
  int bandHeight() const;  // the free band above the controls, in panel pixels

  PnPanel* panel_;
  QString title_;
};

// The top-level window: the canvas, with the panel zoomed to fit it.
class PanelWindow : public QWidget {
 public:
  explicit PanelWindow(PnPanel* panel);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PnPanel* panel_;
};

}  // namespace vimbrel::panel
