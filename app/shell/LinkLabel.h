// A text or picture label that acts as a link: a click emits clicked(), and its colour
// shows the mouse: red while the button is held (PressRed) or while the pointer is over
// it (HoverRed), its normal colour otherwise.
#pragma once

#include <QColor>
#include <QLabel>

namespace burnix {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Feedback { PressRed, HoverRed };

  LinkLabel(const QString& text, Feedback feedback, QColor normal, QWidget* parent = nullptr);

  QColor CurrentColor() const { return current_; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetColor(const QColor& color);

  Feedback feedback_;
  QColor normal_;
  QColor current_;
};

}  // namespace burnix
