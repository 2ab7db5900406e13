// Simulated libDLPortIO.so: the port driver's two routines, answered by the simulated
// parallel-port adapter of libburnixsim.so.
#include <cstdint>

#include "burnix_sim.h"

#define DLPORTIO_API extern "C" __attribute__((visibility("default")))

DLPORTIO_API uint8_t DlPortReadPortUchar(uint16_t port) {
  return bsim_lpt_read(port);
}

DLPORTIO_API void DlPortWritePortUchar(uint16_t port, uint8_t value) {
  bsim_lpt_write(port, value);
}
