// The engine's clock: the system millisecond counter (TickCount), the one periodic timer
// (ReceiveTimer) and the flag its ticks clear (TickFlag), which WaitTicks counts.
//
// The timer runs at 30 ms as built and at 10 ms once a wait has used it. What a tick does
// belongs to the link mode (the serial receive poll, or only clearing the flag); the
// engine hands the clock that handler. Tests replace the counter and the way a wait
// passes its ticks (TickWait) with clocks of their own.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>

namespace burnix {

// The monotonic system millisecond counter, cut to 32 bits (a wrap still gives the right
// difference).
uint32_t SystemTickCount();

class EngineClock {
 public:
  explicit EngineClock(std::function<void()> onTick);
  EngineClock(const EngineClock&) = delete;
  EngineClock& operator=(const EngineClock&) = delete;

  // ---- TickCount ----
  uint32_t TickCount() const { return tickCount_(); }
  void SetTickCount(std::function<uint32_t()> source) { tickCount_ = std::move(source); }

  // ---- ReceiveTimer ----
  void StartReceiveTimer() { receiveTimer_.start(); }
  void StopReceiveTimer() { receiveTimer_.stop(); }
  bool ReceiveTimerActive() const { return receiveTimer_.isActive(); }
  // The timer itself, to watch: its interval and its ticks.
  const QTimer& ReceiveTimer() const { return receiveTimer_; }
  // The pace of the fixed waits: 10 ms from now on.
  void UseWaitInterval() { receiveTimer_.setInterval(10); }

  // ---- TickFlag: raised by a wait, cleared by the next tick ----
  bool TickFlag() const { return tickFlag_; }
  void RaiseTickFlag() { tickFlag_ = true; }
  void ClearTickFlag() { tickFlag_ = false; }

  // ---- TickWait: how a wait passes its ticks ----
  // Empty: real timer events are counted. A test hands the count to a simulated clock.
  void SetTickWait(std::function<void(uint32_t ticks)> wait) { tickWait_ = std::move(wait); }
  bool TicksHandedOver() const { return static_cast<bool>(tickWait_); }
  void HandOverTicks(uint32_t ticks) const { tickWait_(ticks); }

 private:
  QTimer receiveTimer_;
  bool tickFlag_ = false;
  std::function<uint32_t()> tickCount_;
  std::function<void(uint32_t)> tickWait_;
};

}  // namespace burnix
