#include "IspTransport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include "core/Engine.h"
#include "tarvix.h"

namespace burnix {

const IicBusRoutines& TarvixBus() {
  static const IicBusRoutines bus{
      &IIC_Start, &IIC_Stop,     &IIC_TransByte, &IIC_RecvByte,
      &IIC_Ack,   &IIC_GetBytes, &IIC_PutBytes,  &CheckIICHardware,
  };
  return bus;
}

void WaitTicks(Engine& engine, uint32_t n) {
  // A wait that Exit (or a signal) was asked before or during ends at once: the program is
  // ending, and the caller sees ExitRequested.
  if (engine.st.ExitRequested) return;
  QTimer& timer = engine.ReceiveTimer;
  timer.setInterval(10);
  engine.TickFlag = true;
  timer.start();
  if (engine.TickWait) {
    engine.TickWait(n);
  } else {
    const bool canBlock =
        QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
    uint32_t counted = 0;
    while (counted < n && !engine.st.ExitRequested) {
      if (!engine.TickFlag) {
        ++counted;
        engine.TickFlag = true;
        continue;
      }
      engine.host.ProcessEvents();
      if (!engine.TickFlag || engine.st.ExitRequested) continue;
      // A handler run meanwhile may have stopped the timer (closing a port stops it);
      // without it no tick would ever come.
      if (!timer.isActive()) timer.start();
      // Sleep until the next event (at the latest the next tick) instead of spinning.
      if (canBlock) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  timer.stop();
}

void WaitMilliseconds(Engine& engine, uint32_t n) {
  const uint32_t start = engine.TickCount();
  while (static_cast<uint32_t>(engine.TickCount() - start) <= n && !engine.st.ExitRequested) {
    engine.host.ProcessEvents();
  }
}

}  // namespace burnix
