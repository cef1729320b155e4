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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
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
