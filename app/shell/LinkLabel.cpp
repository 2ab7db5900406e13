#include "LinkLabel.h"

#include <QMouseEvent>

namespace burnix {

LinkLabel::LinkLabel(const QString& text, Feedback feedback, QColor normal, QWidget* parent)
    : QLabel(text, parent), feedback_(feedback), normal_(normal) {
  setCursor(Qt::PointingHandCursor);
  SetColor(normal_);
}

void LinkLabel::SetColor(const QColor& color) {
  current_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && feedback_ == Feedback::PressRed) SetColor(Qt::red);
  QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (feedback_ == Feedback::PressRed) SetColor(normal_);
    if (rect().contains(event->position().toPoint())) emit clicked();
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  if (feedback_ == Feedback::HoverRed) SetColor(Qt::red);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  if (feedback_ == Feedback::HoverRed) SetColor(normal_);
  QLabel::leaveEvent(event);
}

}  // namespace burnix
