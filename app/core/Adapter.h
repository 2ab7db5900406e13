// Configuring the port-access library for the current adapter settings.
#pragma once

#include "tarvix.h"

namespace burnix {

class Engine;
struct ProgrammerState;

// The record handed to the library, filled from the state: the base address, the clock
// and program delay settings unchanged (low 16 bits), and the flag bits for the USB path,
// direct access, the smart wiring and the port driver.
IicParameters AdapterParameters(const ProgrammerState& st);

// Fills the record, calls IICParameterConfig and keeps the two USB routines it returns
// in the state. The library's result is returned but callers do not act on it.
int32_t ConfigureAdapter(Engine& engine);

}  // namespace burnix
