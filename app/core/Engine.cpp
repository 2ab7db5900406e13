#include "Engine.h"

namespace burnix {

Engine::Engine(MessageLog& log_, Host& host_)
    : log(log_), host(host_), clock([this] { ReceiveTick(); }) {}

Engine::~Engine() = default;

void Engine::ReceiveTick() {
  // In Isp mode a tick only clears the flag that WaitTicks counts; in single-writer mode
  // the serial layer's handler polls the port.
  if (st.LinkMode == LinkMode::Isp) {
    clock.ClearTickFlag();
    return;
  }
  if (Ops.ReceiveTick) Ops.ReceiveTick(*this);
}

}  // namespace burnix
