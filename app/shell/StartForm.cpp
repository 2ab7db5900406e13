#include "StartForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include "Pictures.h"

namespace burnix {

TStartForm::TStartForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(SplashPicture()) {
  setObjectName(QStringLiteral("StartForm"));
  setFixedSize(510, 261);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

void TStartForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

void TStartForm::ShowFor(int milliseconds) {
  QElapsedTimer shown;
  shown.start();
  show();
  repaint();
  QCoreApplication::processEvents();
  while (shown.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace burnix
