#include "Engine.h"

#include <new>

namespace burnix {

Engine::Engine(MessageLog& log_, Host& host_)
    : log(log_), host(host_), clock([this] { ReceiveTick(); }) {
  // The window reports a failed allocation at start-up ("No enough memory!") and closes;
  // nothing else runs without the buffer.
  try {
    WorkBuffer.assign(kWorkBufferSize, 0xFF);
  } catch (const std::bad_alloc&) {
    WorkBuffer.clear();
  }
  image.Data = WorkBuffer.empty() ? nullptr : WorkBuffer.data();
}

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
