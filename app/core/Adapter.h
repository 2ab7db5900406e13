// The port library's parameters for the current adapter settings.
#pragma once

#include "PortLibrary.h"

namespace burnix {

struct ProgrammerState;

// The parameters handed to the library, filled from the state: the base address, the
// clock and program delay settings unchanged (low 16 bits), the USB path, direct access,
// the smart wiring and the port driver.
PortParameters AdapterParameters(const ProgrammerState& st);

}  // namespace burnix
