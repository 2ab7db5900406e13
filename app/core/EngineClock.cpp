#include "EngineClock.h"

#include <QElapsedTimer>

namespace burnix {

uint32_t SystemTickCount() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Offset so the counter does not start near zero; differences are what matter.
  return static_cast<uint32_t>(clock.elapsed()) + 1000u;
}

EngineClock::EngineClock(std::function<void()> onTick) : tickCount_(&SystemTickCount) {
  receiveTimer_.setInterval(30);
  receiveTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&receiveTimer_, &QTimer::timeout, std::move(onTick));
}

}  // namespace burnix
