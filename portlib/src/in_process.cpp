// In-process port access: the library's own port input and output, allowed port by port
// by the system. A refused port is never touched, so a process without the right to
// use I/O ports cannot crash here; it reads 0xFF and its writes are dropped.
#include <bitset>

#include "messages.h"
#include "tarvix_internal.h"

namespace tarvix {

namespace {

// Ports the system granted or refused so far: each port is asked for once.
std::bitset<65536> g_granted;
std::bitset<65536> g_refused;
bool g_refusalReported = false;

void NoteRefusal() {
  if (g_refusalReported || g_backend.InProcessIsFallback) return;
  g_refusalReported = true;
  ShowError(messages::PortAccessRefused());
}

bool Granted(uint16_t port) {
  if (g_granted[port]) return true;
  if (!g_refused[port]) {
    if (Os().EnablePort(port)) {
      g_granted.set(port);
      return true;
    }
    g_refused.set(port);
  }
  NoteRefusal();
  return false;
}

}  // namespace

uint8_t InProcessRead(uint16_t port) {
  uint8_t value = 0xFF;
  InProcessTryRead(port, &value);
  return value;
}

bool InProcessTryRead(uint16_t port, uint8_t* value) {
  if (!Granted(port)) {
    *value = 0xFF;
    return false;
  }
  *value = Os().InPort(port);
  return true;
}

void InProcessWrite(uint16_t port, uint8_t value) {
  if (Granted(port)) Os().OutPort(port, value);
}

bool InProcessReachable(uint16_t base) {
  for (uint32_t offset = 0; offset < 3; ++offset) {
    if (!Granted(static_cast<uint16_t>(base + offset))) return false;
  }
  return true;
}

void ResetInProcessAccess() {
  g_granted.reset();
  g_refused.reset();
  g_refusalReported = false;
}

}  // namespace tarvix
