// The port library's parameter record for the current adapter settings.
#pragma once

#include "tarvix.h"

namespace burnix {

struct ProgrammerState;

// The record handed to the library, filled from the state: the base address, the clock
// and program delay settings unchanged (low 16 bits), and the flag bits for the USB path,
// direct access, the smart wiring and the port driver.
IicParameters AdapterParameters(const ProgrammerState& st);

}  // namespace burnix
