// burnix-cli list-adapters: the kernel's I2C adapters with their names, the CH341A
// bridges on USB with their bus, address and serial, and the one the project's
// libEasyUSB.so would use on the USB path.
#pragma once

#include <string>

namespace i2cadapter {
class Os;
}

namespace burnix {

// The listing for `os`; the exit status is 0 when a device would be used, 1 when none
// could be chosen.
int ListAdapters(const i2cadapter::Os& os, std::string& out);

// The command on this machine: the listing on standard output.
int RunListAdapters();

}  // namespace burnix
