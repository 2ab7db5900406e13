#include "IspTransport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include "core/Engine.h"

namespace burnix {

void WaitTicks(Engine& engine, uint32_t n) {
  // A wait that Exit (or a signal) was asked before or during ends at once: the program is
  // ending, and the caller sees ExitRequested.
  if (engine.run.ExitRequested()) return;
  EngineClock& clock = engine.clock;
  clock.UseWaitInterval();
  clock.RaiseTickFlag();
  clock.StartReceiveTimer();
  if (clock.TicksHandedOver()) {
    clock.HandOverTicks(n);
  } else {
    const bool canBlock =
        QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
    uint32_t counted = 0;
    while (counted < n && !engine.run.ExitRequested()) {
      if (!engine.clock.TickFlag()) {
        ++counted;
        engine.clock.RaiseTickFlag();
        continue;
      }
      engine.host.ProcessEvents();
      if (!engine.clock.TickFlag() || engine.run.ExitRequested()) continue;
      // A handler run meanwhile may have stopped the timer (closing a port stops it);
      // without it no tick would ever come.
      if (!clock.ReceiveTimerActive()) clock.StartReceiveTimer();
      // Sleep until the next event (at the latest the next tick) instead of spinning.
      if (canBlock) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  clock.StopReceiveTimer();
}

void WaitMilliseconds(Engine& engine, uint32_t n) {
  const uint32_t start = engine.clock.TickCount();
  while (static_cast<uint32_t>(engine.clock.TickCount() - start) <= n &&
         !engine.run.ExitRequested()) {
    engine.host.ProcessEvents();
  }
}

}  // namespace burnix
