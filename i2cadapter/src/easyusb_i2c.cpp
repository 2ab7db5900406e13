// libEasyUSB.so for Linux: the USB adapter library's two routines (WriteData, ReadData),
// carried out on a kernel I2C adapter (/dev/i2c-N) or on a CH341A through libusb
// (ch341:BUS-ADDRESS). The program calls WriteData(3, packet, 64, -1) and
// ReadData(2, answer, 64, -1); the first and last arguments mean nothing here.
//
// SetIicClockCount is optional for whoever loads the library: the port library hands it
// its clock count whenever that changes, and a CH341A takes its bus clock from it.
//
// The adapter lives from the first call until the library is unloaded; unloading sends a
// transaction that is still open and gives the device back.
//
// Its messages (why the adapter cannot be used, a transfer that failed) go to standard
// error and, through the optional export SetAdapterMessageRoutine, to a routine of the
// program: the port library connects it, so that they reach the program's message log.
#include <cstdint>

#include "Adapter.h"
#include "Os.h"

#define EASYUSB_API extern "C" __attribute__((visibility("default")))

namespace {

i2cadapter::Adapter& TheAdapter() {
  static i2cadapter::Adapter adapter(i2cadapter::ProcessOs());
  return adapter;
}

}  // namespace

EASYUSB_API int32_t WriteData(int32_t /*pipe*/, uint8_t* packet, int32_t /*length*/,
                              int32_t /*timeout*/) {
  return TheAdapter().WriteData(packet);
}

EASYUSB_API int32_t ReadData(int32_t /*pipe*/, uint8_t* answer, int32_t length,
                             int32_t /*timeout*/) {
  return TheAdapter().ReadData(answer, length);
}

EASYUSB_API void SetIicClockCount(uint16_t count) {
  TheAdapter().SetClockCount(count);
}

EASYUSB_API void SetAdapterMessageRoutine(void (*routine)(const char* text)) {
  i2cadapter::ProcessOs().SetProgramRoutine(routine);
}
