#include "Engine.h"

#include <QElapsedTimer>
#include <new>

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

Engine::Engine(MessageLog& log_, Host& host_)
    : log(log_), host(host_), TickCount(&SystemTickCount) {
  // The window reports a failed allocation at start-up ("No enough memory!") and closes;
  // nothing else runs without the buffer.
  try {
    WorkBuffer.assign(kWorkBufferSize, 0xFF);
  } catch (const std::bad_alloc&) {
    WorkBuffer.clear();
  }
  image.Data = WorkBuffer.empty() ? nullptr : WorkBuffer.data();
  ReceiveTimer.setInterval(30);
  ReceiveTimer.setTimerType(Qt::PreciseTimer);
  // In Isp mode a tick only clears the flag that WaitTicks counts; in single-writer mode
  // the serial layer's handler polls the port.
  QObject::connect(&ReceiveTimer, &QTimer::timeout, [this] {
    if (st.LinkMode == LinkMode::Isp) {
      TickFlag = false;
      return;
    }
    if (Ops.ReceiveTick) Ops.ReceiveTick(*this);
  });
}

Engine::~Engine() = default;

}  // namespace burnix
