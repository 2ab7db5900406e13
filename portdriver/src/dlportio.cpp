// libDLPortIO.so for Linux: the port driver's user library, serving port reads and
// writes through the kernel's ppdev driver. An address maps to the /dev/parportN whose
// base address owns it; that port is opened and claimed once, on first use, and kept
// until the library is unloaded. Addresses no parport owns read 0xFF and ignore writes.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "parport_map.h"

#define DLPORTIO_API extern "C" __attribute__((visibility("default")))

namespace dlportio {
namespace {

bool g_scanned = false;
std::vector<Parport> g_ports;

// Per parport number: the claimed descriptor, kFailed when opening or claiming failed,
// kUntried before the first use. A plain array, so that releasing at unload does not
// depend on the order in which static objects are destroyed.
constexpr int kUntried = -2;
constexpr int kFailed = -1;
constexpr size_t kMaxPorts = 64;
constexpr std::array<int, kMaxPorts> UntriedPorts() {
  std::array<int, kMaxPorts> a{};
  for (int& fd : a) fd = kUntried;
  return a;
}
constinit std::array<int, kMaxPorts> g_claimed = UntriedPorts();

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The claimed descriptor of the port owning address, or -1.
int PortFor(uint16_t address, Register* reg) {
  if (!g_scanned) {
    g_ports = ScanParports("/proc");
    g_scanned = true;
  }
  const PortTarget target = MapAddress(g_ports, address);
  if (target.number < 0 || static_cast<size_t>(target.number) >= kMaxPorts) return -1;
  *reg = target.reg;
  int& claimed = g_claimed[static_cast<size_t>(target.number)];
  if (claimed != kUntried) return claimed;
  int fd = ::open(DevicePath(target.number).c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && Ioctl(fd, PPCLAIM, nullptr) != 0) {
    ::close(fd);
    fd = kFailed;
  }
  claimed = fd < 0 ? kFailed : fd;
  return claimed;
}

__attribute__((destructor)) void ReleasePorts() {
  for (int& fd : g_claimed) {
    if (fd >= 0) {
      Ioctl(fd, PPRELEASE, nullptr);
      ::close(fd);
    }
    fd = kUntried;
  }
}

}  // namespace
}  // namespace dlportio

DLPORTIO_API uint8_t DlPortReadPortUchar(uint16_t port) {
  using namespace dlportio;
  Register reg;
  const int fd = PortFor(port, &reg);
  if (fd < 0) return 0xFF;
  unsigned char value = 0xFF;
  unsigned long request = PPRDATA;
  if (reg == Register::Status) request = PPRSTATUS;
  if (reg == Register::Control) request = PPRCONTROL;
  if (Ioctl(fd, request, &value) != 0) return 0xFF;
  return value;
}

DLPORTIO_API void DlPortWritePortUchar(uint16_t port, uint8_t value) {
  using namespace dlportio;
  Register reg;
  const int fd = PortFor(port, &reg);
  if (fd < 0 || reg == Register::Status) return;  // the status register is read-only
  unsigned char byte = value;
  Ioctl(fd, reg == Register::Data ? PPWDATA : PPWCONTROL, &byte);
}
