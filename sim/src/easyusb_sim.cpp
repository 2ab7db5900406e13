// Simulated libEasyUSB.so: the USB adapter library's two routines, answered by the
// simulated USB adapter of libburnixsim.so. The program calls WriteData(3, packet, 64,
// -1) and ReadData(2, answer, 64, -1).
#include <cstdint>

#include "burnix_sim.h"

#define EASYUSB_API extern "C" __attribute__((visibility("default")))

EASYUSB_API int32_t WriteData(int32_t /*pipe*/, uint8_t* packet, int32_t length,
                              int32_t /*timeout*/) {
  return bsim_usb_write(packet, length);
}

EASYUSB_API int32_t ReadData(int32_t /*pipe*/, uint8_t* answer, int32_t length,
                             int32_t /*timeout*/) {
  return bsim_usb_read(answer, length);
}
