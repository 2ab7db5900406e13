// Finding the parallel port that owns an I/O address, from the kernel's parport
// listing (/proc/sys/dev/parport/parportN/base-addr).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dlportio {

struct Parport {
  int number;     // N of /dev/parportN
  uint32_t base;  // I/O address of its data register
};

// The register an address reaches: 0 data, 1 status, 2 control.
enum class Register { Data = 0, Status = 1, Control = 2 };

struct PortTarget {
  int number = -1;  // -1: no parport owns the address
  Register reg = Register::Data;
};

// Every parportN under procRoot ("/proc" on a running system) with the first number of
// its base-addr file; entries that do not parse are left out. Sorted by number.
std::vector<Parport> ScanParports(const std::string& procRoot);

// The port whose base is the address rounded down to its three-register block (base,
// base + 1 status, base + 2 control).
PortTarget MapAddress(const std::vector<Parport>& ports, uint16_t address);

// The device of parport N.
std::string DevicePath(int number);

}  // namespace dlportio
