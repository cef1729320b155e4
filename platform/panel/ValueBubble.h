// The small read-out shown next to a control while it is being changed.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace vimbrel::panel {

// The small read-out shown next to a control while it is being changed.
class ValueBubble : public QWidget {
 public:
  explicit ValueBubble(QWidget* parent);
  // Shows text next to the control; hides after hideAfterMs (0: stays until hideSoon).
  void showFor(const QWidget* control, const QString& text, int hideAfterMs = 0);
  void hideSoon(int ms = 600);
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QTimer hideTimer_;
};

}  // namespace vimbrel::panel
